#pragma once
// Whoever the authentication conversation talks to when the daemon has
// something for the user: the program's front end puts it on the terminal,
// tests record it. The conversation itself does no terminal I/O.
//
// Every text handed over is already in its displayable form: a daemon (or
// anyone in the middle of an unchecked connection) must not be able to move
// the cursor, retitle the window or fake a prompt through it.
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvik::zun {

class Prompter {
public:
    virtual ~Prompter() = default;

    // An information or error text of the daemon, as a line of its own.
    virtual void show(std::string_view line) = 0;

    // Puts `prompt` to the user and returns the line typed in answer, without
    // its line end. Fails with the reason alone (for example "EOF").
    virtual Result<std::string> askLine(std::string_view prompt) = 0;

    // As askLine, but what is typed is not shown. The answer is a secret:
    // whoever receives it wipes it once used.
    virtual Result<std::string> askSecret(std::string_view prompt) = 0;
};

}  // namespace orvik::zun
