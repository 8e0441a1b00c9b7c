#pragma once
// Standard base64 (RFC 4648 alphabet, with padding).
#include <optional>
#include <string>
#include <string_view>

#include "plist/value.h"

namespace orvik::plist::base64 {

void encode(std::string& out, const Data& data);
// White space anywhere is skipped; padding is optional; any other character
// outside the alphabet fails.
std::optional<Data> decode(std::string_view text);

}  // namespace orvik::plist::base64
