#pragma once
// Encoders and decoders of the property-list library. Every decoder accepts
// any bytes and fails with a clear message instead of crashing.
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "plist/value.h"

namespace orvik::plist {

enum class Format : std::uint8_t { Binary, Xml, Text };

// Containers nested deeper than this fail to decode (and to encode). Real
// documents nest a few levels; the bound keeps recursion well inside a
// thread's stack, sanitizers included.
inline constexpr int kMaxDepth = 512;

// Binary "bplist00". The writer's object order, sharing and widths are fixed
// so that frames are byte-for-byte reproducible.
Result<std::string> encodeBinary(const Value& value);
Result<Value> decodeBinary(std::string_view bytes);

// XML property list: declaration, doctype, <plist version="1.0">, one tab per
// level, the value one tab in; ends right after "</plist>" (no line feed).
Result<std::string> encodeXml(const Value& value);
// The same bytes handed to `sink` in pieces of about 1 MiB, so that the whole
// text is never held at once; the sink's failure ends the encoding. Values
// the form cannot carry fail midway: checkXml finds them all beforehand.
using XmlSink = std::function<Result<void>(std::string_view)>;
Result<void> encodeXml(const Value& value, const XmlSink& sink);
// Fails where encodeXml would, with the same message, writing nothing.
Result<void> checkXml(const Value& value);
Result<Value> decodeXml(std::string_view bytes);

// OpenStep / GNUstep text form.
Result<Value> decodeText(std::string_view bytes);

// Picks the reader from the first bytes: "bplist" -> binary; otherwise XML,
// and when that finds no property list, the text form. `format` (optional)
// receives the format that succeeded.
Result<Value> decode(std::string_view bytes, Format* format = nullptr);

// JSON as printed by the front end: tab indent, keys in byte order, <>& as
// \u003c \u003e \u0026, data as base64, dates as RFC 3339; non-finite reals
// fail. Invalid UTF-8 in texts is replaced so the output stays valid JSON.
Result<std::string> encodeJson(const Value& value);
// One JSON value: numbers become doubles, null becomes None, a repeated key
// keeps its last value, only white space may follow the value.
Result<Value> decodeJson(std::string_view bytes);

}  // namespace orvik::plist
