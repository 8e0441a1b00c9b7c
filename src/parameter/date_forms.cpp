#include "parameter/date_forms.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/civil.h"
#include "base/decimal.h"
#include "base/localzone.h"

namespace orvik::parameter {
namespace {

enum class Field : std::uint8_t {
    Text,         // the characters themselves
    Year4,        // 2024
    Year2,        // 24 (69..99 -> 19xx, 00..68 -> 20xx)
    Month2,       // 03
    MonthName,    // Mar, any case
    Day2,         // 09
    DayPadded,    // 9, 09 or " 9"
    Weekday,      // Sat, any case; not checked against the date
    WeekdayLong,  // Saturday, any case
    Hour,         // 0..23, one or two digits
    Hour12,       // 0..12, one or two digits
    Minute,       // 00..59
    Second,       // 00..59, optionally followed by a fraction
    Millis,       // ".000"
    Micros,       // ".000000"
    Nanos,        // ".000000000"
    HalfDay,      // AM or PM
    Offset,       // +0100
    OffsetColon,  // +01:00
    ZOrOffsetColon,
    ZOrOffset,
    ZoneName,  // CET, UTC, GMT+1, ...
};

// The text is read for Field::Text alone. It views a string literal from the forms table, so
// nothing has to own it.
struct Piece {
    Field field;
    std::string_view text = {};
};

using Form = std::vector<Piece>;

constexpr Piece T(std::string_view text) { return {Field::Text, text}; }

const std::vector<Form>& forms() {
    using F = Field;
    static const Piece Y{F::Year4}, M{F::Month2}, D{F::Day2}, h{F::Hour}, m{F::Minute}, s{F::Second};
    // One form a line, in the order they are tried.
    // clang-format off
    static const std::vector<Form> all = {
        {Y, T("-"), M, T("-"), D, T("T"), h, T(":"), m, T(":"), s, {F::ZOrOffsetColon}},
        {Y, T("-"), M, T("-"), D, T("T"), h, T(":"), m, T(":"), s},
        {{F::Weekday}, T(", "), D, T(" "), {F::MonthName}, T(" "), Y, T(" "), h, T(":"), m, T(":"), s, T(" "),
         {F::Offset}},
        {{F::Weekday}, T(", "), D, T(" "), {F::MonthName}, T(" "), Y, T(" "), h, T(":"), m, T(":"), s, T(" "),
         {F::ZoneName}},
        {D, T(" "), {F::MonthName}, T(" "), {F::Year2}, T(" "), h, T(":"), m, T(" "), {F::Offset}},
        {D, T(" "), {F::MonthName}, T(" "), {F::Year2}, T(" "), h, T(":"), m, T(" "), {F::ZoneName}},
        {{F::WeekdayLong}, T(", "), D, T("-"), {F::MonthName}, T("-"), {F::Year2}, T(" "), h, T(":"), m, T(":"), s,
         T(" "), {F::ZoneName}},
        {{F::Weekday}, T(" "), {F::MonthName}, T(" "), {F::DayPadded}, T(" "), h, T(":"), m, T(":"), s, T(" "), Y},
        {{F::Weekday}, T(" "), {F::MonthName}, T(" "), {F::DayPadded}, T(" "), h, T(":"), m, T(":"), s, T(" "),
         {F::ZoneName}, T(" "), Y},
        {{F::Weekday}, T(" "), {F::MonthName}, T(" "), D, T(" "), h, T(":"), m, T(":"), s, T(" "), {F::Offset},
         T(" "), Y},
        {Y, T("-"), M, T("-"), D, T(" "), h, T(":"), m, T(":"), s, T(" "), {F::Offset}, T(" "), {F::ZoneName}},
        {Y, T("-"), M, T("-"), D},
        {D, T(" "), {F::MonthName}, T(" "), Y},
        {Y, T("-"), M, T("-"), D, T("T"), h, T(":"), m, T(":"), s, {F::Offset}},
        {Y, T("-"), M, T("-"), D, T(" "), h, T(":"), m, T(":"), s, T(" "), {F::OffsetColon}},
        {Y, T("-"), M, T("-"), D, T(" "), h, T(":"), m, T(":"), s, T(" "), {F::Offset}},
        {Y, T("-"), M, T("-"), D, T(" "), h, T(":"), m, T(":"), s, {F::ZOrOffsetColon}},
        {Y, T("-"), M, T("-"), D, T(" "), h, T(":"), m, T(":"), s, {F::ZOrOffset}},
        {Y, T("-"), M, T("-"), D, T(" "), h, T(":"), m, T(":"), s},
        {{F::Hour12}, T(":"), m, {F::HalfDay}},
        {{F::MonthName}, T(" "), {F::DayPadded}, T(" "), h, T(":"), m, T(":"), s},
        {{F::MonthName}, T(" "), {F::DayPadded}, T(" "), h, T(":"), m, T(":"), s, {F::Millis}},
        {{F::MonthName}, T(" "), {F::DayPadded}, T(" "), h, T(":"), m, T(":"), s, {F::Micros}},
        {{F::MonthName}, T(" "), {F::DayPadded}, T(" "), h, T(":"), m, T(":"), s, {F::Nanos}},
    };
    // clang-format on
    return all;
}

// Lower case is required, since name() folds the text but not the table. The index plus one is the
// month number, so the order counts as well.
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 7> kWeekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};

using ascii::isDigit;
using ascii::isUpper;

// What one form has read so far. The defaults stand in for parts a form lacks: "3:04PM" has no
// date and becomes 15:04 on 1 January of year 0, while month and day start at 1 to keep that a
// real date.
struct Fields {
    std::int64_t year = 0;
    unsigned month = 1;
    unsigned day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int32_t nanos = 0;
    int halfDay = 0;  // 0 none, 1 AM, 2 PM
    bool utc = false;
    // Tells a written "+0000" from a text without any numeric offset; both leave offset at 0.
    bool hasOffset = false;
    std::int32_t offset = 0;
    std::string zoneName;
    // A zone without a name is written as its offset ("+0530"); that offset.
    std::optional<std::int32_t> nameOffset;
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool done() const { return pos_ == text_.size(); }
    bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    // Past the end this gives '\0', which is no digit, letter or sign, so the loops below stop
    // there without a length check.
    char at(std::size_t ahead) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

    bool literal(std::string_view expected) {
        if (text_.substr(pos_, expected.size()) != expected) return false;
        pos_ += expected.size();
        return true;
    }

    // Exactly `count` digits.
    bool fixed(std::size_t count, int& value) {
        const auto read = decimal::fixed(text_, pos_, count);
        if (!read) return false;
        value = static_cast<int>(*read);
        pos_ += count;
        return true;
    }

    // One digit, or two when a second follows.
    bool oneOrTwo(int& value) {
        if (!isDigit(at(0))) return false;
        value = at(0) - '0';
        ++pos_;
        if (isDigit(at(0))) {
            value = value * 10 + (at(0) - '0');
            ++pos_;
        }
        return true;
    }

    // Index of the name the text continues with, compared in any case over
    // `length` characters (0 = the whole name).
    template <std::size_t N>
    int name(const std::array<std::string_view, N>& names, std::size_t length) {
        for (std::size_t k = 0; k < N; ++k) {
            // With length 3, "saturday" is compared as "sat". A full "Saturday, " then fails at
            // the next literal, which keeps the short and long weekday forms apart.
            const std::string_view word = length == 0 ? names[k] : names[k].substr(0, length);
            if (text_.size() - pos_ < word.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < word.size() && same; ++i) same = ascii::toLower(text_[pos_ + i]) == word[i];
            if (same) {
                pos_ += word.size();
                return static_cast<int>(k);
            }
        }
        return -1;
    }

    // "." or "," and digits; the first nine digits give the nanoseconds.
    // `count` 0 takes any number of digits (at least one).
    bool fraction(std::size_t count, std::int32_t& nanos) {
        if (!(peek('.') || peek(','))) return false;
        std::size_t n = 0;
        while (isDigit(at(1 + n)) && (count == 0 || n < count)) ++n;
        if (n == 0 || (count != 0 && n != count)) return false;
        nanos = decimal::nanosOfFraction(text_.substr(pos_ + 1, n));
        pos_ += 1 + n;
        return true;
    }

    // ±hhmm or ±hh:mm.
    bool offset(bool colon, std::int32_t& seconds) {
        const char sign = at(0);
        if (sign != '+' && sign != '-') return false;
        ++pos_;
        int hours = 0;
        int minutes = 0;
        if (!fixed(2, hours)) return false;
        // Without colon, a ':' here makes the minutes fail, so "+01:00" and "+0100" never match
        // each other's field.
        if (colon && !literal(":")) return false;
        if (!fixed(2, minutes)) return false;
        if (hours > 24 || minutes > 59) return false;
        // Seconds east of UTC: "+0530" gives (5 * 60 + 30) * 60 = 19800, and "-0530" gives -19800.
        seconds = (hours * 60 + minutes) * 60;
        if (sign == '-') seconds = -seconds;
        return true;
    }

    // A zone abbreviation: UTC; GMT with an optional signed hour count; a
    // signed hour count alone ("+03", as unnamed zones are named) or a
    // signed hhmm offset (as dates in zones without any name are written);
    // three upper-case letters, or four or five ending in T.
    bool zoneName(Fields& f) {
        if (literal("UTC")) {
            f.utc = true;
            f.zoneName = "UTC";
            return true;
        }
        const std::size_t start = pos_;
        // These names break the upper-case rule below, through a lower-case letter or a missing
        // final T. The branch is empty because literal() has already moved the cursor past the
        // name.
        if (literal("ChST") || literal("MeST") || literal("WITA")) {
        } else if (literal("GMT")) {
            const std::size_t mark = pos_;
            // The hour count is optional: in "GMT 2024" the name is just "GMT" and the rest is
            // left for the next piece.
            if (!signedHours()) pos_ = mark;
        } else if (peek('+') || peek('-')) {
            std::int32_t seconds = 0;
            // Four digits are tried before an hour count. "+0530" sets nameOffset to 19800; "+03"
            // fails on the minutes, goes back to the start and is read as signed hours, leaving
            // nameOffset empty.
            if (offset(false, seconds) && !isDigit(at(0))) {
                f.nameOffset = seconds;
            } else {
                pos_ = start;
                if (!signedHours()) return false;
            }
        } else {
            // Counting up to six lets a longer run of capitals be refused instead of being cut to
            // five letters. "CET" and "CEST" pass, "ABCD" does not.
            std::size_t upper = 0;
            while (upper < 6 && isUpper(at(upper))) ++upper;
            if (upper == 3 || ((upper == 4 || upper == 5) && at(upper - 1) == 'T')) {
                pos_ += upper;
            } else {
                return false;
            }
        }
        f.zoneName = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    std::size_t position() const { return pos_; }

private:
    // Accepts a sign and a number from 0 to 24, and moves the cursor only on success. The loop
    // stops once the value exceeds 24, so a long run of digits cannot overflow it.
    bool signedHours() {
        if (!peek('+') && !peek('-')) return false;
        std::size_t n = 1;
        int value = 0;
        while (isDigit(at(n)) && value <= 24) value = value * 10 + (at(n++) - '0');
        if (n == 1 || value > 24 || isDigit(at(n))) return false;
        pos_ += n;
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

bool isFraction(Field field) { return field == Field::Millis || field == Field::Micros || field == Field::Nanos; }

// Matches the text against one form, piece by piece. On false, f may be partly filled and must be
// thrown away.
bool readForm(const Form& form, std::string_view text, Fields& f) {
    Reader r(text);
    for (std::size_t k = 0; k < form.size(); ++k) {
        const Piece& piece = form[k];
        int n = 0;
        switch (piece.field) {
            case Field::Text:
                if (!r.literal(piece.text)) return false;
                break;
            case Field::Year4:
                if (!r.fixed(4, n)) return false;
                f.year = n;
                break;
            case Field::Year2:
                if (!r.fixed(2, n)) return false;
                f.year = n >= 69 ? 1900 + n : 2000 + n;
                break;
            case Field::Month2:
                if (!r.fixed(2, n) || n < 1 || n > 12) return false;
                f.month = static_cast<unsigned>(n);
                break;
            case Field::MonthName:
                n = r.name(kMonths, 0);
                if (n < 0) return false;
                f.month = static_cast<unsigned>(n + 1);
                break;
            case Field::Day2:
            case Field::DayPadded:
                // Skips one padding space beyond the separator, so both "Mar  9" and "Mar 9" are
                // read as day 9.
                if (piece.field == Field::DayPadded && r.peek(' ')) r.literal(" ");
                // The range test relies on the read before it having succeeded. Whether the month
                // has that many days is checked in parseDateText, once the year and month are
                // known.
                if (!(piece.field == Field::Day2 ? r.fixed(2, n) : r.oneOrTwo(n)) || n < 1 || n > 31) return false;
                f.day = static_cast<unsigned>(n);
                break;
            case Field::Weekday:
                // The name has to be a weekday, but its index is dropped, so a wrong weekday does
                // not reject the date.
                if (r.name(kWeekdays, 3) < 0) return false;
                break;
            case Field::WeekdayLong:
                if (r.name(kWeekdays, 0) < 0) return false;
                break;
            case Field::Hour:
                if (!r.oneOrTwo(n) || n > 23) return false;
                f.hour = n;
                break;
            case Field::Hour12:
                if (!r.oneOrTwo(n) || n > 12) return false;
                f.hour = n;
                break;
            case Field::Minute:
                if (!r.fixed(2, n) || n > 59) return false;
                f.minute = n;
                break;
            case Field::Second:
                // A leap second written as 60 is refused. The fraction after the seconds is
                // optional: if the next character is neither '.' nor ',', fraction() returns false
                // without moving, and the next piece reads on from there.
                if (!r.fixed(2, n) || n > 59) return false;
                f.second = n;
                // Any form with seconds takes a fraction, unless it spells one out.
                if ((k + 1 == form.size() || !isFraction(form[k + 1].field)) && isDigit(r.at(1))) {
                    r.fraction(0, f.nanos);
                }
                break;
            case Field::Millis:
            case Field::Micros:
            case Field::Nanos: {
                const std::size_t digits = piece.field == Field::Millis ? 3 : piece.field == Field::Micros ? 6 : 9;
                if (!r.fraction(digits, f.nanos)) return false;
                break;
            }
            case Field::HalfDay:
                // Upper case only, unlike the month and weekday names.
                if (r.literal("AM")) {
                    f.halfDay = 1;
                } else if (r.literal("PM")) {
                    f.halfDay = 2;
                } else {
                    return false;
                }
                break;
            case Field::Offset:
            case Field::OffsetColon:
                if (!r.offset(piece.field == Field::OffsetColon, f.offset)) return false;
                f.hasOffset = true;
                break;
            case Field::ZOrOffset:
            case Field::ZOrOffsetColon:
                if (r.literal("Z")) {
                    f.utc = true;
                } else if (r.offset(piece.field == Field::ZOrOffsetColon, f.offset)) {
                    f.hasOffset = true;
                } else {
                    return false;
                }
                break;
            case Field::ZoneName:
                if (!r.zoneName(f)) return false;
                break;
        }
    }
    // Leftover characters reject the form. This is why the plain date form does not accept the
    // start of "2024-03-09 10:00:00" and lose the time.
    return r.done();
}

// Offset the local rules attach to an abbreviation: the one in effect at the
// date when the rules use the name with several offsets.
std::optional<std::int32_t> localOffsetNamed(const std::string& name, std::int64_t wall) {
    // Distinct offsets in the order found, so the first entry comes from the earliest probe that
    // used the name.
    std::vector<std::int32_t> offsets;
    const auto consider = [&](std::int64_t instant) {
        const localzone::ZoneAt zone = localzone::at(instant);
        if (zone.abbreviation != name) return;
        for (std::int32_t known : offsets) {
            if (known == zone.offsetSeconds) return;
        }
        offsets.push_back(zone.offsetSeconds);
    };
    constexpr std::int64_t kFourWeeks = 28 * 86400;
    // Probes every 28 days up to 364 days either side, enough to meet both the summer and the
    // winter name of a zone with yearly changes. The wall time serves as an approximate instant
    // here.
    for (int k = -13; k <= 13; ++k) consider(wall + k * kFourWeeks);
    if (offsets.empty()) {
        // Names the rules used in other years.
        for (std::int64_t year = 1970; year <= 2037; ++year) {
            // One probe in January and one in July, to catch the standard and the summer name in
            // either hemisphere.
            consider(civil::daysFromCivil(year, 1, 15) * 86400);
            consider(civil::daysFromCivil(year, 7, 15) * 86400);
        }
    }
    if (offsets.empty()) return std::nullopt;
    for (std::int32_t offset : offsets) {
        // Subtracting a candidate offset gives the instant the text would mean under it; the
        // candidate is taken if the zone really uses the name at that instant.
        if (localzone::at(wall - offset).abbreviation == name) return offset;
    }
    // The name is known but not in effect at this date, such as "CET" on a July day where the zone
    // is on CEST. Its own offset still applies.
    return offsets.front();
}

plist::Date resolve(const Fields& f) {
    int hour = f.hour;
    if (f.halfDay == 2 && hour < 12) hour += 12;
    if (f.halfDay == 1 && hour == 12) hour = 0;
    const std::int64_t wall =
        civil::daysFromCivil(f.year, f.month, f.day) * 86400 + hour * 3600 + f.minute * 60 + f.second;
    plist::Date date;
    date.nanos = f.nanos;
    if (f.hasOffset) {
        // A numeric offset decides, whatever abbreviation stands beside it.
        date.seconds = wall - f.offset;
        const localzone::ZoneAt local = localzone::at(date.seconds);
        const bool isLocal =
            local.offsetSeconds == f.offset && (f.zoneName.empty() || f.zoneName == local.abbreviation);
        date.zone = isLocal ? plist::Zone::local() : plist::Zone::fixed(f.offset, f.zoneName);
        return date;
    }
    if (f.utc || f.zoneName.empty()) {
        date.seconds = wall;
        return date;
    }
    if (const auto offset = f.nameOffset ? std::nullopt : localOffsetNamed(f.zoneName, wall)) {
        date.seconds = wall - *offset;
        date.zone = plist::Zone::local();
        return date;
    }
    std::int32_t offset = f.nameOffset.value_or(0);
    if (f.zoneName.size() > 3 && f.zoneName.starts_with("GMT")) {
        const std::string_view hours = std::string_view(f.zoneName).substr(4);
        for (char c : hours) offset = offset * 10 + (c - '0');
        offset *= 3600;
        if (f.zoneName[3] == '-') offset = -offset;
    }
    date.seconds = wall - offset;
    date.zone = plist::Zone::fixed(offset, f.zoneName);
    return date;
}

}  // namespace

std::optional<plist::Date> parseDateText(std::string_view text) {
    for (const Form& form : forms()) {
        // Fresh for each form, so values read by a form that failed halfway cannot leak into the
        // next.
        Fields fields;
        if (!readForm(form, text, fields)) continue;
        // Rejects days such as 30 February, which readForm lets through because it checks only 1
        // to 31. The search goes on with the remaining forms instead of failing at once.
        if (fields.day > civil::daysInMonth(fields.year, fields.month)) continue;
        return resolve(fields);
    }
    return std::nullopt;
}

}  // namespace orvik::parameter
