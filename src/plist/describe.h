#pragma once
// Renderings of values used inside failure texts: a bounded literal (texts
// quoted and escaped as base/display.h does, so that no control reaches the
// terminal raw) and a kind name.
#include <string>
#include <string_view>

#include "base/display.h"

#include "plist/value.h"

namespace orvik::plist {

// Source-literal form of any value: texts quoted, numbers as digits,
// containers as e.g. []interface {}{"a", 1} / map[string]interface {}{"k":"v"}.
// Only about `budget` bytes of it are written: past them "..." stands for
// the rest of a text, data or container (the brackets still close), and
// what is not shown is not visited. A value whose whole literal fits is
// written in full.
std::string literal(const Value& value, std::size_t budget = display::kExcerptBytes);

// Name of the value's kind: "string", "int64", "uint64", "float64",
// "float32", "bool", "time.Time", "[]uint8", "[]interface {}",
// "map[string]interface {}", "plist.UID", "<nil>".
std::string typeName(const Value& value);

}  // namespace orvik::plist
