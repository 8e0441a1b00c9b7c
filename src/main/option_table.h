#pragma once
// Every command-line option: its name, help text and where its value goes;
// the parser of the command line and the usage text built from the table.
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "main/options.h"

namespace orvik::cli {

// "Usage of <program>:" and one entry per option.
std::string usageText(std::string_view program);

// Parses the words after the program name. The failure is the one-line message
// the caller prints before the usage text (then exits with status 2).
Result<Options> parseCommandLine(std::span<const std::string> args);

}  // namespace orvik::cli
