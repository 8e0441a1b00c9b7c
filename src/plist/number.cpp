#include "plist/number.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "base/ascii.h"

namespace orvik::plist::number {

// Trims the white space around a number and takes off its sign: whether it
// was a minus.
bool takeSign(std::string_view& text) {
    text = ascii::trimmed(text);
    if (text.empty() || (text.front() != '-' && text.front() != '+')) return false;
    const bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
}

std::optional<Value> parseInteger(std::string_view text) {
    const bool negative = takeSign(text);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    if (!negative) return Value(magnitude);
    if (magnitude > std::uint64_t{1} << 63) return std::nullopt;
    return Value(static_cast<std::int64_t>(~magnitude + 1));
}

namespace {

// For a decimal real text that from_chars read whole ("0012.5e-3", no sign):
// whether its magnitude is 1 or more, decided from the position of the first
// significant digit and the exponent, whatever their spelling.
bool atLeastOne(std::string_view text) {
    constexpr std::int64_t kCap = std::int64_t{1} << 40;  // far past any double's exponent
    std::size_t i = 0;
    std::int64_t leading = 0;  // decimal exponent of the first significant digit, before the exponent part
    bool significant = false;
    for (; i < text.size() && ascii::isDigit(text[i]); ++i) {
        if (significant) {
            leading = std::min(leading + 1, kCap);
        } else if (text[i] != '0') {
            significant = true;
        }
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::int64_t zeros = 0;
        for (; i < text.size() && ascii::isDigit(text[i]); ++i) {
            if (significant) continue;
            if (text[i] == '0') {
                zeros = std::min(zeros + 1, kCap);
            } else {
                significant = true;
                leading = -zeros - 1;
            }
        }
    }
    if (!significant) return false;  // all zeros: never out of range
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        for (; i < text.size() && ascii::isDigit(text[i]); ++i) {
            exponent = std::min(exponent * 10 + (text[i] - '0'), kCap);
        }
        if (negative) exponent = -exponent;
    }
    return leading + exponent >= 0;
}

}  // namespace

std::optional<double> parseReal(std::string_view text, bool* outOfRange) {
    const bool negative = takeSign(text);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ptr != text.data() + text.size()) return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        // Too small is zero, as in every reader; too large is a fault, as
        // in the JSON reader, not infinity.
        if (atLeastOne(text)) {
            if (outOfRange != nullptr) *outOfRange = true;
            return std::nullopt;
        }
        value = 0.0;
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace orvik::plist::number
