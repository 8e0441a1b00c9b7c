/*
 * Prints finite reals through one template, so that a float gets digits at its own precision
 * rather than a double's. NaN and the infinities are sorted out first, because the template
 * expects a finite value; they come out as the words the caller passes in.
 */
#include "plist/realtext.h"

#include <charconv>
#include <cmath>

namespace orvik::plist::realtext {
namespace {

template <class T>
void append(std::string& out, T value) {
    char buffer[64];
    const T magnitude = std::fabs(value);
    // Zero is named apart because it lies below the 1e-6 bound and would otherwise be printed with
    // an exponent.
    const bool plain = magnitude == 0 || (magnitude >= T(1e-6) && magnitude < T(1e21));
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    if (plain) {
        out += text;
        return;
    }
    // "1e-07" -> "1e-7": no leading zeros in the exponent.
    const std::size_t e = text.find('e');
    // The cut at e + 2 keeps the 'e' and the sign that to_chars writes after it.
    out += text.substr(0, e + 2);
    std::string_view exponent = text.substr(e + 2);
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out += exponent;
}

}  // namespace

void appendDouble(std::string& out, double value) { append(out, value); }
void appendFloat(std::string& out, float value) { append(out, value); }

void appendReal(std::string& out, double value, const NonFinite& words) {
    if (std::isnan(value)) {
        out += words.nan;
    } else if (std::isinf(value)) {
        out += value > 0 ? words.plusInfinity : words.minusInfinity;
    } else {
        append(out, value);
    }
}

void appendReal32(std::string& out, float value, const NonFinite& words) {
    if (std::isfinite(value)) {
        append(out, value);
    } else {
        // Widening to double costs no digits here: what is left is NaN or an infinity.
        appendReal(out, value, words);
    }
}

}  // namespace orvik::plist::realtext
