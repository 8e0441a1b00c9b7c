#pragma once
// Parsing of the integer and real texts of the XML and text forms.
#include <optional>
#include <string_view>

#include "plist/value.h"

namespace orvik::plist::number {

// "-12" -> signed, "12" / "+12" / "0x1f" -> unsigned; surrounding white
// space is ignored. Out of range fails.
std::optional<Value> parseInteger(std::string_view text);
// Decimal or exponent form, "nan", "inf", "+infinity", ... A number too
// large for a double fails, setting `outOfRange` when given (infinity has
// spellings of its own); one too small to tell from zero is zero.
std::optional<double> parseReal(std::string_view text, bool* outOfRange = nullptr);

}  // namespace orvik::plist::number
