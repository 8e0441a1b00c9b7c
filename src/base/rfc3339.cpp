/*
 * Writes a time stamp by taking the calendar fields for the given offset from the civil helpers,
 * then appending a trimmed fraction and the offset.
 */
#include "base/rfc3339.h"

#include <fmt/format.h>

#include "base/civil.h"

namespace orvik {

std::optional<std::string> formatRfc3339(std::int64_t unixSeconds, std::int32_t nanos, std::int32_t offsetSeconds) {
    const civil::Fields f = civil::fieldsAt(unixSeconds, offsetSeconds);
    if (f.year < 0 || f.year > 9999) return std::nullopt;
    std::string out =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute, f.second);
    if (nanos > 0) {
        // Padding to nine digits keeps the place value: 250000000 becomes "25", 5000000 becomes
        // "005". A positive `nanos` leaves a digit that stops the trimming.
        std::string fraction = fmt::format("{:09}", nanos);
        while (fraction.back() == '0') fraction.pop_back();
        out += '.';
        out += fraction;
    }
    if (offsetSeconds == 0) {
        out += 'Z';
    } else {
        // -12600 gives 210 minutes, written "-03:30".
        const std::int32_t minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
        out += fmt::format("{}{:02}:{:02}", offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    }
    return out;
}

}  // namespace orvik
