#pragma once
// Decoding UTF-8 one character at a time, for every layer that reads texts.
#include <cstddef>
#include <string_view>

namespace orvik::utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at text[i] and advances i. Malformed or overlong
// sequences, surrogates and values above U+10FFFF yield kInvalid and advance
// by one byte.
char32_t next(std::string_view text, std::size_t& i);

}  // namespace orvik::utf8
