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

// A text as it may be shown on a terminal without quotes: readable characters
// (letters of any script, quotes and backslashes included), tab and line feed
// as they are; every other control character, the C1 controls, bidi and other
// invisible format characters and invalid UTF-8 bytes written as the escapes
// quote uses ("\x1b", "\r", "\u202e", "\xff"). Nothing a peer sends this way
// can move the cursor, retitle the window or reorder what follows.
std::string displayText(std::string_view text);

// Source-literal form of any value: texts quoted as above, numbers as
// digits, containers as e.g. []interface {}{"a", 1} / map[string]interface {}{"k":"v"}.
std::string literal(const Value& value);

// Name of the value's kind: "string", "int64", "uint64", "float64",
// "float32", "bool", "time.Time", "[]uint8", "[]interface {}",
// "map[string]interface {}", "plist.UID", "<nil>".
std::string typeName(const Value& value);

}  // namespace orvik::plist
