#pragma once
// PKCS#12 passwords: text as UTF-16 code units of the Basic Multilingual
// Plane, written big-endian with two zero bytes appended (RFC 7292, B.1).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvik::cert {

// Decodes UTF-8; each byte that is not part of a well-formed sequence reads
// as U+FFFD. Fails for a character outside the Basic Multilingual Plane.
Result<std::u16string> bmpText(std::string_view utf8);

// The password bytes every PKCS#12 key derivation takes.
std::vector<std::uint8_t> ucs2Password(const std::u16string& text);

// Well-formed UTF-8 of BMP text (no surrogates can occur in bmpText's result).
std::string utf8FromBmp(const std::u16string& text);

}  // namespace orvik::cert
