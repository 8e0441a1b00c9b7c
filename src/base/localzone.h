#pragma once
// The system's local time zone as the C library knows it (TZ, /etc/localtime).
#include <cstdint>
#include <string>

#include "base/date.h"

namespace orvik::localzone {

struct ZoneAt {
    std::int32_t offsetSeconds = 0;  // east of UTC
    std::string abbreviation;        // "CET", "UTC", or "+0330"-style when unnamed
};

// Offset and abbreviation in effect at the given instant. Instants the C
// library cannot represent (beyond 2038 with a 32-bit time_t) take the rules
// of the same date in a representable year with the same calendar.
ZoneAt at(std::int64_t unixSeconds);

// Offset of a date in its own zone at its instant.
std::int32_t offsetOf(const Date& date);
// Abbreviation of a date's zone at its instant ("UTC" for UTC; a fixed zone's
// name, or "+hhmm" when it has none).
std::string abbreviationOf(const Date& date);

}  // namespace orvik::localzone
