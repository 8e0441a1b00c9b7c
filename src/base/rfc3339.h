#pragma once
// Time stamps as RFC 3339 writes them: "2024-03-09T07:30:00.25+01:00".
#include <cstdint>
#include <optional>
#include <string>

namespace orvik {

// The instant `unixSeconds` + `nanos` on a clock `offsetSeconds` east of UTC:
// the fraction only when `nanos` is not 0, its trailing zeros trimmed; "Z" for
// a zero offset, else the offset's whole minutes as "+hh:mm" or "-hh:mm".
// Nothing for a year outside 0..9999, which the form cannot hold.
std::optional<std::string> formatRfc3339(std::int64_t unixSeconds, std::int32_t nanos, std::int32_t offsetSeconds);

}  // namespace orvik
