#include "parameter/value_text.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/civil.h"
#include "base/localzone.h"

namespace orvik::parameter {
namespace {

template <class Real>
std::string shortestPlain(Real value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // The shortest digits come from the exponent form; written out in fixed
    // form they would be the exact binary value instead (3.4028235e38f would
    // show all 39 of its digits).
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string out;
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c == '-') {
            out += c;
        } else if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so a plus is stepped over.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
    // Digits before the decimal point.
    const long point = static_cast<long>(exponent) + 1;
    const long count = static_cast<long>(digits.size());
    // Three cases: 1.25e-03 has point -2 and gives 0.00125; 1e+21 has point 22 and gets 21 zeros;
    // 1.2345e+03 has point 4 and gives 1234.5.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace

std::string realText(double value) { return shortestPlain(value); }
std::string realText(float value) { return shortestPlain(value); }

std::string dateText(const plist::Date& date) {
    const std::int32_t offset = localzone::offsetOf(date);
    const civil::Fields f = civil::fieldsAt(date.seconds, offset);

    std::string out;
    if (f.year < 0) {
        fmt::format_to(std::back_inserter(out), "-{:04}", -f.year);
    } else {
        fmt::format_to(std::back_inserter(out), "{:04}", f.year);
    }
    fmt::format_to(std::back_inserter(out), "-{:02}-{:02} {:02}:{:02}:{:02}", f.month, f.day, f.hour, f.minute,
                   f.second);
    if (date.nanos != 0) {
        std::string fraction = fmt::format("{:09}", date.nanos);
        while (fraction.back() == '0') fraction.pop_back();
        out += '.';
        out += fraction;
    }
    // Whole minutes of the offset, truncated toward zero.
    const std::int32_t minutes = offset / 60;
    const std::int32_t magnitude = minutes < 0 ? -minutes : minutes;
    fmt::format_to(std::back_inserter(out), " {}{:02}{:02} {}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60,
                   localzone::abbreviationOf(date));
    return out;
}

}  // namespace orvik::parameter
