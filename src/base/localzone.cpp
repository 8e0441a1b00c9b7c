#include "base/localzone.h"

#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "base/civil.h"

namespace orvik::localzone {
namespace {

constexpr std::int64_t kSecondsPer400Years = 146097LL * 86400;

std::string numericName(std::int32_t offset) {
    const char sign = offset < 0 ? '-' : '+';
    const std::int32_t magnitude = offset < 0 ? -offset : offset;
    return fmt::format("{}{:02}{:02}", sign, magnitude / 3600, magnitude / 60 % 60);
}

}  // namespace

ZoneAt at(std::int64_t unixSeconds) {
    // Shift by whole 400-year cycles into the range time_t can hold; the
    // Gregorian calendar, and with it any rule-based zone, repeats exactly.
    constexpr std::int64_t kLow = 0;                  // 1970
    constexpr std::int64_t kHigh = 2147483647 - 86400 * 2;  // before 2038 on 32-bit time_t
    std::int64_t probe = unixSeconds;
    if (probe < kLow || (sizeof(std::time_t) < 8 && probe > kHigh) || probe > (std::int64_t{1} << 40)) {
        const std::int64_t cycles = civil::floorDiv(probe - kLow, kSecondsPer400Years);
        probe -= cycles * kSecondsPer400Years;
        // A 400-year shift of a far-future date may still exceed a 32-bit time_t:
        // the later years then borrow the rules of 1970..2037 by 28-year steps,
        // which keep weekdays and leap years within a century.
        constexpr std::int64_t kSecondsPer28Years = (365LL * 28 + 7) * 86400;
        while (sizeof(std::time_t) < 8 && probe > kHigh) probe -= kSecondsPer28Years;
    }
    const std::time_t t = static_cast<std::time_t>(probe);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {0, "UTC"};
    ZoneAt zone;
    zone.offsetSeconds = static_cast<std::int32_t>(tm.tm_gmtoff);
    zone.abbreviation = tm.tm_zone != nullptr ? tm.tm_zone : numericName(zone.offsetSeconds);
    return zone;
}

std::int32_t offsetOf(const plist::Date& date) {
    switch (date.zone.kind) {
        case plist::Zone::Kind::Utc: return 0;
        case plist::Zone::Kind::Fixed: return date.zone.offsetSeconds;
        case plist::Zone::Kind::Local: return at(date.seconds).offsetSeconds;
    }
    return 0;
}

std::string abbreviationOf(const plist::Date& date) {
    switch (date.zone.kind) {
        case plist::Zone::Kind::Utc: return "UTC";
        case plist::Zone::Kind::Fixed:
            return date.zone.name.empty() ? numericName(date.zone.offsetSeconds) : date.zone.name;
        case plist::Zone::Kind::Local: return at(date.seconds).abbreviation;
    }
    return "UTC";
}

}  // namespace orvik::localzone
