#pragma once
// Every command-line option: its name, help text and where its value goes;
// the parser of the command line and the usage text built from the table.
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "main/options.h"

namespace orvik::cli {

struct OptionSpec {
    std::string_view name;  // without the leading dash
    std::string_view help;
    // A boolean option or a text option, and the field it sets. Short and long
    // names of one option share the field.
    std::variant<bool Options::*, std::string Options::*> field;
};

// The table in ascending byte order of the names.
std::span<const OptionSpec> optionTable();

// "Usage of <program>:" and one entry per option.
std::string usageText(std::string_view program);

// Parses the words after the program name. The failure is the one-line message
// the caller prints before the usage text (then exits with status 2).
Result<Options> parseCommandLine(std::span<const std::string> args);

}  // namespace orvik::cli
