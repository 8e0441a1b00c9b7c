#pragma once
// Renderings of values used inside failure texts: a quoted, escaped form
// (control characters never reach the terminal raw) and a kind name.
#include <string>
#include <string_view>

#include "plist/value.h"

namespace orvik::plist {

// A text in double quotes with backslash escapes for quotes, backslashes,
// control and non-printable characters, and invalid UTF-8 bytes (\x..).
std::string quote(std::string_view text);

// Source-literal form of any value: texts quoted as above, numbers as
// digits, containers as e.g. []interface {}{"a", 1} / map[string]interface {}{"k":"v"}.
std::string literal(const Value& value);

// Name of the value's kind: "string", "int64", "uint64", "float64",
// "float32", "bool", "time.Time", "[]uint8", "[]interface {}",
// "map[string]interface {}", "plist.UID", "<nil>".
std::string typeName(const Value& value);

}  // namespace orvik::plist
