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

}  // namespace orvik::parameter
