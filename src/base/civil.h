#pragma once
// Proleptic Gregorian calendar arithmetic in 64 bits, independent of the C
// library's time_t (which is 32 bits on some targets).
#include <cstdint>

namespace orvik::civil {

struct YearMonthDay {
    std::int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
};

// Days since 1970-01-01 of the given date (negative before it).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr YearMonthDay civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {y + (m <= 2), m, d};
}

constexpr bool isLeapYear(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

constexpr unsigned daysInMonth(std::int64_t y, unsigned m) {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// 0 = Sunday .. 6 = Saturday.
constexpr unsigned weekdayFromDays(std::int64_t z) {
    return static_cast<unsigned>(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6);
}

// Floor division of seconds into days, and the second of that day.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

struct Fields {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// The calendar date and time of day of an instant (seconds since 1970) on a
// clock `offsetSeconds` east of UTC. The instant is split into days first, so
// the offset is added without overflow whatever the instant.
constexpr Fields fieldsAt(std::int64_t unixSeconds, std::int32_t offsetSeconds = 0) {
    std::int64_t days = floorDiv(unixSeconds, 86400);
    std::int64_t second = unixSeconds % 86400;  // no product: it could overflow
    if (second < 0) second += 86400;
    second += offsetSeconds;
    const std::int64_t carry = floorDiv(second, 86400);
    days += carry;
    second -= carry * 86400;
    const YearMonthDay ymd = civilFromDays(days);
    return {ymd.year,
            ymd.month,
            ymd.day,
            static_cast<unsigned>(second / 3600),
            static_cast<unsigned>(second / 60 % 60),
            static_cast<unsigned>(second % 60)};
}

}  // namespace orvik::civil
