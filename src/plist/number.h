#pragma once
// Parsing of the integer and real texts of the XML and text forms.
#include <optional>
#include <string_view>

#include "plist/value.h"

namespace orvik::plist::number {

// "-12" -> signed, "12" / "+12" / "0x1f" -> unsigned; surrounding white
// space is ignored. Out of range fails.
std::optional<Value> parseInteger(std::string_view text);
// Decimal or exponent form, "nan", "inf", "+infinity", ...
std::optional<double> parseReal(std::string_view text);

std::string_view trim(std::string_view text);

}  // namespace orvik::plist::number
