#pragma once
// Line input for the authentication conversation's prompts: a plain line from
// a stream, or a secret typed at a terminal with echo switched off.
#include <cstddef>
#include <string>

#include "base/result.h"

namespace orvik::terminal {

// An answer is a user name or a password: a line longer than this fails (as
// standard input that never ends a line, such as /dev/zero, would otherwise
// be read for ever).
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

// One line from `fd`; the final line feed and a carriage return just before it
// are removed. End of input before any character fails; end of input after
// some characters ends the line; a longer line than kMaxLineBytes fails. Reads byte by byte so that nothing after the
// line is consumed.
Result<std::string> readLine(int fd);

// One line from the terminal on `fd` with echo switched off: a backspace
// removes the last character, carriage returns are ignored, a line feed ends
// the line, and so does end of input after at least one character. Fails when
// `fd` is not a terminal or input ends before any character.
//
// The terminal's settings are restored afterwards, also when the process is
// interrupted, stopped or terminated by a signal while it waits: the handler
// restores the settings and then lets the signal take its usual effect.
Result<std::string> readSecretLine(int fd);

}  // namespace orvik::terminal
