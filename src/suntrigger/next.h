#pragma once
// The next time of a solar event: the question, its decoding from JSON, the
// day-by-day search and the answer as a JSON string.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "suntrigger/at.h"
#include "suntrigger/datetime.h"

namespace orvik::suntrigger {

// The decoded question. Every field starts at the value a question without
// the key asks for.
struct Parameters {
    ::orvik::suntrigger::At At;    // "at": which event
    double Long = 0;               // "long": degrees, east positive
    double Lat = 0;                // "lat": degrees, north positive
    double Elev = 0;               // "elev": metres; only heights above 0 count
    std::optional<DateTime> Time;  // "time": none means the current time
    std::int32_t Offset = 0;       // "offset": seconds added to each day's event
    std::int32_t Limit = 0;        // "limit": non-zero lets the unshifted event lie in the past
};

// Decodes one JSON object (or null) into fresh Parameters. Keys match exactly
// or else without regard to ASCII case; unknown keys are ignored; a null value
// leaves its field as it was.
Result<Parameters> decodeParameters(std::string_view json);

// The search: the first day's event (shifted by Offset) strictly after the
// reference time parameters.Time, looking at most 366 days ahead. A day
// without the event ends the search with the calculator's failure.
Result<DateTime> nextTime(const Parameters& parameters);

// Answers a question given as JSON with the next event as a JSON string
// holding an RFC 3339 time stamp in the reference time's zone, e.g.
// "\"2024-06-21T04:43:09+01:00\"".
Result<std::string> NextTime(std::string_view input);

}  // namespace orvik::suntrigger
