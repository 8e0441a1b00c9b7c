#pragma once
// The text of a JSON reader's syntax failure in a reader's terms: what was
// found, where (line, column in characters, byte; all counted from 1) and
// why, e.g. "JSON: unexpected character 'x' at line 3, column 7 (byte 41):
// invalid literal". Shared by every JSON reader of the program.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvik {

// `position` is the number of bytes the parser had read when it stopped
// (the byte at fault is input[position - 1]; past the end, the end of the
// input), `lastToken` what it had read of the token at fault, and
// `libraryText` its own description, of which only the reason is kept,
// never an excerpt of the input.
std::string jsonSyntaxFailure(std::string_view input, std::size_t position, std::string_view lastToken,
                              std::string_view libraryText);

// The failure for a number too large for a 64-bit real that starts at byte
// `begin` of `input`: "JSON: number out of range at line 1, column 5 (byte 5)".
std::string jsonNumberOutOfRange(std::string_view input, std::size_t begin);

// A JSON text holds no NUL byte (outside strings it is no white space, inside
// them it must be escaped), yet the parser takes one for the end of the
// input: where the first one is, or npos.
std::size_t jsonNulByte(std::string_view input);

}  // namespace orvik
