#pragma once
// UTF-8 / UTF-16 helpers shared by the encoders and decoders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace orvik::plist::utf {

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr char32_t kInvalid = utf8::kInvalid;

// One code point at text[i] (base/utf8.h).
inline char32_t next(std::string_view text, std::size_t& i) { return utf8::next(text, i); }

// Writes the UTF-8 form of `c` (one to four bytes) at `out`; the position
// after it.
char* write(char* out, char32_t c);

void append(std::string& out, char32_t c);

bool isAscii(std::string_view text);

// Whether `text` is well-formed UTF-8 (no surrogates, nothing past U+10FFFF).
bool isUtf8(std::string_view text);

// Appends `text` as UTF-16 big-endian (invalid bytes become U+FFFD) and
// returns the number of 16-bit units written.
std::size_t appendUtf16be(std::string& out, std::string_view text);

// The number of 16-bit units appendUtf16be writes for `text`.
std::size_t utf16Units(std::string_view text);

// Converts `units` UTF-16 big-endian units to UTF-8; unpaired surrogates
// become U+FFFD.
std::string fromUtf16be(const std::uint8_t* bytes, std::size_t units);

}  // namespace orvik::plist::utf
