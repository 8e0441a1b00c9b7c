#pragma once
// The authentication conversation at the terminal: texts and prompts on
// standard output, answers from standard input.
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/zun/prompter.h"

namespace orvik::cli {

class TerminalPrompter final : public zun::Prompter {
public:
    // Writes the line and its line feed.
    void show(std::string_view line) override;

    // Writes the prompt and reads one line from standard input, which need not
    // be a terminal.
    Result<std::string> askLine(std::string_view prompt) override;

    // Writes the prompt and reads one line from the terminal on standard
    // input with echo off; fails when standard input is not a terminal.
    Result<std::string> askSecret(std::string_view prompt) override;
};

}  // namespace orvik::cli
