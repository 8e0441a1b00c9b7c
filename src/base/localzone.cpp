#include "base/localzone.h"

#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "base/civil.h"

namespace orvik::localzone {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// The instants handed to the C library as they are: a 32-bit time_t ends in
// January 2038; a 64-bit one is kept to years the library's tm can hold.
constexpr std::int64_t kDirectLow =
    sizeof(std::time_t) < 8 ? -2147483647LL + 2 * kSecondsPerDay : -(std::int64_t{1} << 40);
constexpr std::int64_t kDirectHigh =
    sizeof(std::time_t) < 8 ? 2147483647LL - 2 * kSecondsPerDay : std::int64_t{1} << 40;

// The same date and time of day in a year the C library can handle, of the
// same length and starting on the same weekday, so that rules such as "the
// first Sunday of November" fall on the same dates. Later instants borrow from
// 2010..2037 (the latest years, which follow the current rules), earlier ones
// from 1902..1929; neither span skips a century leap day, so each holds all
// fourteen calendars.
std::int64_t equivalentInstant(std::int64_t unixSeconds) {
    const std::int64_t days = civil::floorDiv(unixSeconds, kSecondsPerDay);
    std::int64_t timeOfDay = unixSeconds % kSecondsPerDay;  // no product: it could overflow
    if (timeOfDay < 0) timeOfDay += kSecondsPerDay;
    const civil::YearMonthDay date = civil::civilFromDays(days);
    const bool leap = civil::isLeapYear(date.year);
    const unsigned weekday = civil::weekdayFromDays(civil::daysFromCivil(date.year, 1, 1));
    const bool later = unixSeconds > 0;
    const std::int64_t first = later ? 2037 : 1902;
    const std::int64_t step = later ? -1 : 1;
    for (std::int64_t year = first; year != first + 28 * step; year += step) {
        if (civil::isLeapYear(year) == leap && civil::weekdayFromDays(civil::daysFromCivil(year, 1, 1)) == weekday) {
            return civil::daysFromCivil(year, date.month, date.day) * kSecondsPerDay + timeOfDay;
        }
    }
    return later ? kDirectHigh : kDirectLow;  // not reached: every calendar occurs
}

std::string numericName(std::int32_t offset) {
    const char sign = offset < 0 ? '-' : '+';
    const std::int32_t magnitude = offset < 0 ? -offset : offset;
    return fmt::format("{}{:02}{:02}", sign, magnitude / 3600, magnitude / 60 % 60);
}

}  // namespace

ZoneAt at(std::int64_t unixSeconds) {
    const bool direct = unixSeconds >= kDirectLow && unixSeconds <= kDirectHigh;
    const std::int64_t probe = direct ? unixSeconds : equivalentInstant(unixSeconds);
    const std::time_t t = static_cast<std::time_t>(probe);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {0, "UTC"};
    ZoneAt zone;
    zone.offsetSeconds = static_cast<std::int32_t>(tm.tm_gmtoff);
    zone.abbreviation = tm.tm_zone != nullptr ? tm.tm_zone : numericName(zone.offsetSeconds);
    return zone;
}

std::int32_t offsetOf(const Date& date) {
    switch (date.zone.kind) {
        case Zone::Kind::Utc: return 0;
        case Zone::Kind::Fixed: return date.zone.offsetSeconds;
        case Zone::Kind::Local: return at(date.seconds).offsetSeconds;
    }
    return 0;
}

std::string abbreviationOf(const Date& date) {
    switch (date.zone.kind) {
        case Zone::Kind::Utc: return "UTC";
        case Zone::Kind::Fixed: return date.zone.name.empty() ? numericName(date.zone.offsetSeconds) : date.zone.name;
        case Zone::Kind::Local: return at(date.seconds).abbreviation;
    }
    return "UTC";
}

}  // namespace orvik::localzone
