/*
 * Moves instants along the time line, compares them, and converts them to and from RFC 3339 text.
 * An instant is whole seconds since 1970 in UTC plus a nanosecond part that counts forward, even
 * before 1970. The zone does not affect arithmetic or comparison; it matters when a calendar day
 * or a text is wanted, and both get the offset through zoneOffset.
 */
#include "suntrigger/datetime.h"

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "base/civil.h"
#include "base/decimal.h"
#include "base/display.h"
#include "base/localzone.h"
#include "base/rfc3339.h"

namespace orvik::suntrigger {

namespace {

// Seconds saturate at the ends of the 64-bit range: a date pushed past them
// stays the latest (or earliest) instant, which the search then reports as
// beyond its range instead of wrapping around.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

DateTime addNanos(const DateTime& date, std::int64_t nanos) {
    DateTime result = date;
    // Split without a product: floorDiv(nanos) * 10^9 overflows near the ends.
    std::int64_t wholeSeconds = nanos / kNanosPerSecond;
    std::int64_t rest = nanos % kNanosPerSecond;
    // Division truncates toward zero, so a negative remainder borrows a second. For nanos = -1 the
    // split 0 and -1 becomes -1 second and 999,999,999 nanoseconds.
    if (rest < 0) {
        rest += kNanosPerSecond;
        --wholeSeconds;
    }
    // With date.nanos in 0..999,999,999 the sum stays below two seconds, so one carry is enough
    // and the result fits 32 bits.
    std::int64_t sumNanos = date.nanos + rest;
    if (sumNanos >= kNanosPerSecond) {
        sumNanos -= kNanosPerSecond;
        ++wholeSeconds;
    }
    result.seconds = saturatingAdd(date.seconds, wholeSeconds);
    result.nanos = static_cast<std::int32_t>(sumNanos);
    return result;
}

DateTime addSeconds(const DateTime& date, std::int64_t seconds) {
    DateTime result = date;
    result.seconds = saturatingAdd(date.seconds, seconds);
    return result;
}

bool isAfter(const DateTime& a, const DateTime& b) {
    // Nanoseconds decide only between equal seconds, which relies on both parts being in
    // 0..999,999,999.
    return a.seconds != b.seconds ? a.seconds > b.seconds : a.nanos > b.nanos;
}

std::int32_t zoneOffset(const DateTime& date) { return localzone::offsetOf(date); }

std::int64_t calendarDay(const DateTime& date) {
    // The quotient must round down, not toward zero: one second before 1970 in UTC is day -1, not
    // day 0.
    return civil::floorDiv(date.seconds + zoneOffset(date), kSecondsPerDay);
}

namespace {

// Reads `count` digits at `pos`; -1 when any is missing.
int digits(std::string_view text, std::size_t pos, std::size_t count) {
    const auto value = decimal::fixed(text, pos, count);
    return value ? static_cast<int>(*value) : -1;
}

bool hasAt(std::string_view text, std::size_t pos, char c) { return pos < text.size() && text[pos] == c; }

}  // namespace

Result<DateTime> parseRfc3339(std::string_view text) {
    const auto bad = [&](std::string_view why) {
        return fail(fmt::format("parsing time {} as RFC 3339: {}", display::quotedExcerpt(text), why));
    };
    // Fields sit at fixed positions, so all are read first and a -1 or a wrong separator is
    // rejected in one test below.
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || !hasAt(text, 4, '-') || month < 0 || !hasAt(text, 7, '-') || day < 0 ||
        !(hasAt(text, 10, 'T') || hasAt(text, 10, 't')) || hour < 0 || !hasAt(text, 13, ':') || minute < 0 ||
        !hasAt(text, 16, ':') || second < 0) {
        return bad("not in the form YYYY-MM-DDTHH:MM:SS");
    }
    if (month < 1 || month > 12) return bad("month out of range");
    // The month has to be checked before this, as it selects the length of the month. The year
    // decides whether February 29 passes.
    if (day < 1 || static_cast<unsigned>(day) > civil::daysInMonth(year, static_cast<unsigned>(month))) {
        return bad("day out of range");
    }
    if (hour > 23) return bad("hour out of range");
    if (minute > 59) return bad("minute out of range");
    // A leap second written as 60 is refused.
    if (second > 59) return bad("second out of range");

    // The date and time fill positions 0 to 18, so a fraction or the zone starts at 19.
    std::size_t pos = 19;
    std::int32_t nanos = 0;
    if (hasAt(text, pos, '.')) {
        ++pos;
        const std::size_t run = decimal::digitRun(text, pos);
        if (run == 0) return bad("missing digits after the decimal point");
        nanos = decimal::nanosOfFraction(text.substr(pos, run));
        pos += run;
    }

    std::int32_t offset = 0;
    bool utc = false;
    if (hasAt(text, pos, 'Z') || hasAt(text, pos, 'z')) {
        utc = true;
        ++pos;
    } else if (hasAt(text, pos, '+') || hasAt(text, pos, '-')) {
        const bool negative = text[pos] == '-';
        const int offsetHours = digits(text, pos + 1, 2);
        const int offsetMinutes = digits(text, pos + 4, 2);
        if (offsetHours < 0 || !hasAt(text, pos + 3, ':') || offsetMinutes < 0) {
            return bad("malformed zone offset");
        }
        if (offsetHours > 23 || offsetMinutes > 59) return bad("zone offset out of range");
        // The sign covers hours and minutes together: "-05:30" gives -(18000 + 1800) = -19800.
        offset = (offsetHours * 3600 + offsetMinutes * 60) * (negative ? -1 : 1);
        // Sign, two digits, colon and two digits make six characters.
        pos += 6;
    } else {
        return bad("missing zone (Z or an offset)");
    }
    if (pos != text.size()) return bad("extra text after the zone");

    DateTime date;
    // The fields are local to the written offset, so subtracting it gives UTC:
    // 1970-01-01T01:00:00+01:00 is 3600 - 3600 = 0.
    date.seconds =
        civil::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kSecondsPerDay +
        hour * 3600 + minute * 60 + second - offset;
    date.nanos = nanos;
    // Tested first so that "Z" stays UTC even where the local offset is zero; "+00:00" there
    // becomes the local zone. The local offset is looked up at the parsed instant because it can
    // change over the year.
    if (utc) {
        date.zone = Zone::utc();
    } else if (localzone::at(date.seconds).offsetSeconds == offset) {
        date.zone = Zone::local();
    } else {
        date.zone = Zone::fixed(offset);
    }
    return date;
}

std::string formatRfc3339Seconds(const DateTime& date) {
    return formatRfc3339(date.seconds, 0, zoneOffset(date)).value_or(std::string());
}

DateTime now() {
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    // Starting from the epoch lets addNanos split the count into seconds and nanoseconds.
    return addNanos(DateTime{0, 0, Zone::local()}, sinceEpoch.count());
}

}  // namespace orvik::suntrigger
