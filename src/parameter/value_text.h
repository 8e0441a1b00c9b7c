#pragma once
// Texts the "string" coercion makes of numbers and dates.
#include <string>

#include "plist/value.h"

namespace orvik::parameter {

// Shortest digits that read back as the same value, never with an exponent;
// "NaN", "+Inf", "-Inf" for the non-finite values.
std::string realText(double value);
std::string realText(float value);

// "2024-03-09 07:30:00.25 +0100 CET": wall clock in the date's own zone,
// fraction only when non-zero (trailing zeros dropped), offset, abbreviation.
std::string dateText(const plist::Date& date);

}  // namespace orvik::parameter
