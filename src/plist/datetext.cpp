/*
 * Converts dates, held as whole seconds plus nanoseconds, to and from a double counted from 2001,
 * compact UTC text ending in Z, and spaced text with a numeric zone, and writes RFC 3339 text.
 * Both text parsers step a position through the input with digits(), check the fields with
 * valid(), and only then compute seconds from the civil day number. The readers return UTC dates
 * whose nanos count forward from the seconds, even for times before the reference date, and an
 * empty optional for input they reject. No state is kept between calls.
 */
#include "plist/datetext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/civil.h"
#include "base/date.h"
#include "base/decimal.h"
#include "base/localzone.h"
#include "base/rfc3339.h"

namespace orvik::plist::datetext {
namespace {

constexpr std::int64_t kReferenceEpoch = 978307200;  // 2001-01-01 in Unix seconds

// Reads exactly `count` digits at text[pos] and steps over them.
bool digits(std::string_view text, std::size_t& pos, std::size_t count, unsigned& value) {
    const auto read = decimal::fixed(text, pos, count);
    if (!read) return false;
    value = *read;
    pos += count;
    return true;
}

// The month is tested first because daysInMonth is then only asked about months 1 to 12. Second 60
// passes as a leap second; the parsers' plain sum turns 23:59:60 into 00:00:00 of the next day.
bool valid(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
    return month >= 1 && month <= 12 && day >= 1 && day <= civil::daysInMonth(year, month) && hour < 24 &&
           minute < 60 && second < 61;
}

}  // namespace

double toReferenceSeconds(const Date& date) {
    const std::int64_t seconds = date.seconds - kReferenceEpoch;
    // Whole microseconds within about 285 years of the reference date divide
    // exactly once, giving the nearest double (what other writers produce).
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    if (date.nanos % 1000 == 0 && seconds > -kExact / 1'000'000 && seconds < kExact / 1'000'000) {
        return static_cast<double>(seconds * 1'000'000 + date.nanos / 1000) / 1e6;
    }
    // Finer nanos still divide exactly once while the total stays below 2^53 nanoseconds, about
    // 104 days either side of the reference date. Further out, the sum below rounds more than
    // once.
    if (seconds > -kExact / kNanosPerSecond && seconds < kExact / kNanosPerSecond) {
        return static_cast<double>(seconds * kNanosPerSecond + date.nanos) / 1e9;
    }
    return static_cast<double>(seconds) + static_cast<double>(date.nanos) / 1e9;
}

std::optional<Date> fromReferenceSeconds(double value) {
    // About 290 million years either way keeps every sum within 64 bits.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e15) return std::nullopt;
    // Whole seconds, the usual case, need no decimal form.
    if (const auto whole = static_cast<std::int64_t>(value); static_cast<double>(whole) == value) {
        return Date{whole + kReferenceEpoch, 0, Zone::utc()};
    }
    // The shortest decimal form that reads back as the same double is what
    // the writer meant: 731230200.123456 is .123456 s, not .123456001 s.
    char buffer[400];  // fixed form of the smallest subnormal fits
    // The sign is left out here and put back at the end, so the digits can be split and rounded as
    // a magnitude.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t point = text.find('.');
    std::int64_t whole = 0;
    std::from_chars(text.data(), text.data() + std::min(point, text.size()), whole);
    std::int64_t nanos = 0;
    if (point != std::string_view::npos) {
        const std::string_view fraction = text.substr(point + 1);
        nanos = decimal::nanosOfFraction(fraction);
        // The tenth digit rounds the ninth, half away from zero. This can carry: .9999999996
        // becomes 1,000,000,000 nanos, which must move into the whole seconds to keep nanos below
        // one second.
        if (fraction.size() > 9 && fraction[9] >= '5') ++nanos;
        if (nanos == kNanosPerSecond) {
            ++whole;
            nanos = 0;
        }
    }
    // Nanos may not be negative, so a negative value with a fraction steps down to the second
    // before it: -0.25 has whole 0 and nanos 250,000,000, and becomes second -1 with nanos
    // 750,000,000.
    if (value < 0 && nanos > 0) {
        whole = -whole - 1;
        nanos = kNanosPerSecond - nanos;
    } else if (value < 0) {
        whole = -whole;
    }
    return Date{whole + kReferenceEpoch, static_cast<std::int32_t>(nanos), Zone::utc()};
}

char* writeIsoUtc(char* out, const Date& date) {
    const civil::Fields f = civil::fieldsAt(date.seconds);
    if (f.year < 0 || f.year > 9999) return nullptr;
    char text[kIsoUtcSize] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0',
                              'T', '0', '0', ':', '0', '0', ':', '0', '0', 'Z'};
    // `end` is the index of a field's last digit. Digits go in from right to left and stop when
    // the value runs out, leaving the template's zeros as padding: year 7 gives 0007.
    auto put = [&](std::size_t end, unsigned value) {
        for (std::size_t k = end; value != 0; --k, value /= 10) text[k] = static_cast<char>('0' + value % 10);
    };
    put(3, static_cast<unsigned>(f.year));
    put(6, f.month);
    put(9, f.day);
    put(12, f.hour);
    put(15, f.minute);
    put(18, f.second);
    std::memcpy(out, text, sizeof text);
    return out + sizeof text;
}

// Must keep the same year range as writeIsoUtc, so that true here means that call will not return
// nullptr.
bool hasIsoUtc(const Date& date) {
    const civil::Fields f = civil::fieldsAt(date.seconds);
    return f.year >= 0 && f.year <= 9999;
}

std::optional<Date> parseIsoUtc(std::string_view text) {
    std::size_t pos = 0;
    // Month and day start at 1 so that a shortened form is a valid date: "2024Z" reads as
    // 2024-01-01T00:00:00Z.
    unsigned year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::int64_t nanos = 0;
    if (!digits(text, pos, 4, year)) return std::nullopt;
    auto at = [&](char ch) { return pos < text.size() && text[pos] == ch; };
    // Each field is optional, but only after all those before it; a
    // fraction only after the seconds.
    const std::pair<char, unsigned*> fields[] = {
        {'-', &month}, {'-', &day}, {'T', &hour}, {':', &minute}, {':', &second}};
    std::size_t read = 0;
    for (const auto& [separator, field] : fields) {
        // A missing separator ends the fields without failing; the check for a closing Z then
        // decides. "2024-03T07Z" stops at the T, where a '-' was due, and is rejected there.
        if (!at(separator)) break;
        ++pos;
        if (!digits(text, pos, 2, *field)) return std::nullopt;
        ++read;
    }
    if (read == std::size(fields) && at('.')) {
        ++pos;
        const std::size_t run = decimal::digitRun(text, pos);
        if (run == 0) return std::nullopt;
        nanos = decimal::nanosOfFraction(text.substr(pos, run));
        pos += run;
    }
    if (!at('Z') || pos + 1 != text.size()) return std::nullopt;
    if (!valid(year, month, day, hour, minute, second)) return std::nullopt;
    const std::int64_t seconds = civil::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return Date{seconds, static_cast<std::int32_t>(nanos), Zone::utc()};
}

Result<std::string> formatRfc3339(const Date& date) {
    // The orvik:: prefix is needed, as the bare name would find this function instead.
    std::optional<std::string> text = orvik::formatRfc3339(date.seconds, date.nanos, localzone::offsetOf(date));
    if (!text) return fail("date year outside of range [0,9999]");
    return std::move(*text);
}

std::optional<Date> parseSpaced(std::string_view text) {
    std::size_t pos = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, zoneHours = 0, zoneMinutes = 0;
    auto expect = [&](char ch) {
        if (pos >= text.size() || text[pos] != ch) return false;
        ++pos;
        return true;
    };
    if (!digits(text, pos, 4, year) || !expect('-') || !digits(text, pos, 2, month) || !expect('-') ||
        !digits(text, pos, 2, day) || !expect(' ') || !digits(text, pos, 2, hour) || !expect(':') ||
        !digits(text, pos, 2, minute) || !expect(':') || !digits(text, pos, 2, second) || !expect(' ')) {
        return std::nullopt;
    }
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
    const bool negative = text[pos++] == '-';
    if (!digits(text, pos, 2, zoneHours) || !digits(text, pos, 2, zoneMinutes) || pos != text.size()) {
        return std::nullopt;
    }
    if (!valid(year, month, day, hour, minute, second) || zoneMinutes >= 60) return std::nullopt;
    std::int64_t seconds = civil::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    const std::int64_t offset = (zoneHours * 60 + zoneMinutes) * 60;
    // The text gives local time, so an offset east of UTC is subtracted: 07:30:00 +0100 becomes
    // 06:30:00 UTC.
    seconds += negative ? offset : -offset;
    return Date{seconds, 0, Zone::utc()};
}

}  // namespace orvik::plist::datetext
