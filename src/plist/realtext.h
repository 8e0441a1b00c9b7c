#pragma once
// Shortest texts of reals that read back to the same value.
#include <string>
#include <string_view>

namespace orvik::plist::realtext {

// Plain digits for 1e-6 <= |x| < 1e21 (and zero), exponent form ("1e+21",
// "1.5e-7") otherwise. `value` must be finite.
void appendDouble(std::string& out, double value);
void appendFloat(std::string& out, float value);

// How a format spells the reals that have no digits.
struct NonFinite {
    std::string_view nan, plusInfinity, minusInfinity;
};

// Any double: appendDouble's digits, or the format's word when not finite.
void appendReal(std::string& out, double value, const NonFinite& words);
// Any float: appendFloat's digits (its own shortest form, not the double's),
// or the format's word when not finite.
void appendReal32(std::string& out, float value, const NonFinite& words);

}  // namespace orvik::plist::realtext
