#pragma once
// Date-time helpers for the solar search: elapsed-time arithmetic, the
// calendar day in a date's own zone, and RFC 3339 text in both directions.
// All arithmetic is 64-bit and independent of the C library's time_t.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"

namespace orvik::suntrigger {

using DateTime = orvik::Date;

inline constexpr std::int64_t kSecondsPerDay = 86'400;

// The same zone, `nanos` of elapsed time later (earlier when negative).
DateTime addNanos(const DateTime& date, std::int64_t nanos);
DateTime addSeconds(const DateTime& date, std::int64_t seconds);

// True when `a` is a strictly later instant than `b`, whatever their zones.
bool isAfter(const DateTime& a, const DateTime& b);

// Offset east of UTC, in seconds, of the date's zone at its instant.
std::int32_t zoneOffset(const DateTime& date);

// Days since 1970-01-01 of the date's calendar day read in its own zone.
std::int64_t calendarDay(const DateTime& date);

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)". "Z" gives UTC; an
// offset equal to the local zone's offset at that instant gives the local
// zone; any other offset gives a fixed zone.
Result<DateTime> parseRfc3339(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS" in the date's zone, fraction dropped, then "Z" for a
// zero offset or "+HH:MM"/"-HH:MM". Empty for a year outside 0..9999.
std::string formatRfc3339Seconds(const DateTime& date);

// The system clock's current time in the local zone.
DateTime now();

}  // namespace orvik::suntrigger
