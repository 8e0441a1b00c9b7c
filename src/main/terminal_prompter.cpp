#include "main/terminal_prompter.h"

#include <unistd.h>

#include "base/io.h"
#include "terminal/terminal.h"

namespace orvik::cli {

namespace {

// Straight to the terminal, before the program reads the answer. A prompt
// that cannot be shown does not stop the conversation: the answer is still
// read (as a script that feeds it expects).
void writeOut(std::string_view text) { (void)writeStandardOutput(text); }

}  // namespace

void TerminalPrompter::show(std::string_view line) { writeOut(std::string(line) + "\n"); }

Result<std::string> TerminalPrompter::askLine(std::string_view prompt) {
    writeOut(prompt);
    return terminal::readLine(STDIN_FILENO);
}

Result<std::string> TerminalPrompter::askSecret(std::string_view prompt) {
    writeOut(prompt);
    // The user's Enter was not echoed: end the prompt's line for them, also
    // when the read ends without an answer.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    Result<std::string> secret = terminal::readSecretLine(STDIN_FILENO);
    if (terminal) writeOut("\n");
    return secret;
}

}  // namespace orvik::cli
