#pragma once
// Typed parameter keys ("enabled:boolean") and the conversions they name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "plist/document.h"

namespace orvik::parameter {

struct Coerced {
    std::string name;
    plist::Document value;
};

// Splits the key at its first ':' and converts the value with CoerceTo; a key
// without ':' returns itself and the value unchanged.
Result<Coerced> CoerceForKey(std::string_view key, plist::Document value);

// word: "date", "real", "string", "boolean" or "integer".
Result<plist::Document> CoerceTo(std::string_view word, const plist::Value& value);

// The integer literal rules (sign; 0x, 0o, 0b, leading-0 octal; single
// underscores) within the signed 32-bit range. Also used for reply statuses.
std::optional<std::int32_t> parseInt32(std::string_view text);

}  // namespace orvik::parameter
