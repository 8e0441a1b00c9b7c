#pragma once
// The character encoding of an XML document, told from its first bytes: a
// byte-order mark, the pattern "<" or "<?" makes in UTF-16 or UTF-32, or a
// declaration naming ISO-8859-1. Anything else is read as UTF-8.
#include <string_view>

#include "base/result.h"
#include "plist/document.h"

namespace orvik::plist::xml {

// `bytes` as UTF-8: the same bytes, or a conversion kept in `arena`. A unit
// that is not a character (an unpaired surrogate; in UTF-32 a surrogate or a
// value above U+10FFFF) fails the document with its byte offset: "invalid
// UTF-16 at offset 36: unpaired surrogate".
Result<std::string_view> asUtf8(std::string_view bytes, Arena& arena);

// A document in the text form as UTF-8: UTF-16 (the usual encoding of
// .strings files) told by its byte-order mark, or without one by its first
// character being ASCII (one zero byte beside one that is not), converted
// (and failing) as above; anything else the same bytes.
Result<std::string_view> textAsUtf8(std::string_view bytes, Arena& arena);

}  // namespace orvik::plist::xml
