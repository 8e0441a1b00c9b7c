#pragma once
// The character encoding of an XML document, told from its first bytes: a
// byte-order mark, the pattern "<" or "<?" makes in UTF-16 or UTF-32, or a
// declaration naming ISO-8859-1. Anything else is read as UTF-8.
#include <string_view>

#include "plist/document.h"

namespace orvik::plist::xml {

// `bytes` as UTF-8: the same bytes, or a conversion kept in `arena`.
// Units that are not characters (unpaired surrogates, values beyond
// U+10FFFF) are left out.
std::string_view asUtf8(std::string_view bytes, Arena& arena);

// A document in the text form as UTF-8: UTF-16 (the usual encoding of
// .strings files) told by its byte-order mark, or without one by its first
// character being ASCII (one zero byte beside one that is not), converted
// as above; anything else the same bytes.
std::string_view textAsUtf8(std::string_view bytes, Arena& arena);

}  // namespace orvik::plist::xml
