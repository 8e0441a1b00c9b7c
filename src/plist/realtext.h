#pragma once
// Shortest texts of reals that read back to the same value.
#include <string>

namespace orvik::plist::realtext {

// Plain digits for 1e-6 <= |x| < 1e21 (and zero), exponent form ("1e+21",
// "1.5e-7") otherwise. `value` must be finite.
void appendDouble(std::string& out, double value);
void appendFloat(std::string& out, float value);

}  // namespace orvik::plist::realtext
