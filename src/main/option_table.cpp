#include "main/option_table.h"

#include <array>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "base/bool_words.h"
#include "base/display.h"

namespace orvik::cli {
namespace {

struct OptionSpec {
    std::string_view name;  // without the leading dash
    std::string_view help;
    // A boolean option or a text option, and the field it sets. Short and long
    // names of one option share the field.
    std::variant<bool Options::*, std::string Options::*> field;
};

// Kept sorted by name: the usage text lists the entries in this order.
constexpr auto kOptions = std::to_array<OptionSpec>({
    {"as-file-configuration", "Use file configuration to apply requests without responses (macOS only).",
     &Options::asFileConfiguration},
    {"authenticate-on-connect", "Authenticate after connecting before requests.", &Options::authenticateOnConnect},
    {"browse", "List clients in the local DNS Service Discovery (dnssd://) domain.", &Options::browse},
    {"cert-create", "Reserved for Ostrel.", &Options::certCreate},
    {"cert-password", "Password protecting the private key of -cert-create", &Options::certPassword},
    {"client-certificate", "Path to client PEM encoded X.509 certificate", &Options::clientCertificate},
    {"client-key", "Path to client PEM encoded X.509 key", &Options::clientKey},
    {"debug", "Path to write debugging information for Ostrel and exit.", &Options::debug},
    {"file-configuration",
     "Path to write requests for file configuration then exit; dash (-) for stdout. Deprecated, prefer "
     "'to-file-configuration'.",
     &Options::toFileConfiguration},
    {"format", "Output format (plist, json).", &Options::format},
    {"from-file-configuration", "Path to read requests from file configuration then exit; dash (-) for stdin",
     &Options::fromFileConfiguration},
    {"h", "Show this help message and exit. (shorthand)", &Options::help},
    {"help", "Show this help message and exit.", &Options::help},
    {"legal", "Show legal notices and exit.", &Options::legal},
    {"netrc", "Path to netrc file for authentication", &Options::netrc},
    {"server-certificate", "Path to PEM encoded X.509 certificate the server must present",
     &Options::serverCertificate},
    {"sun-trigger", "Reserved for Ostrel.", &Options::sunTrigger},
    {"to-file-configuration", "Path to write requests for file configuration then exit; dash (-) for stdout",
     &Options::toFileConfiguration},
    {"u", "URL to connect to (zun://, dnssd://). (shorthand)", &Options::url},
    {"url", "URL to connect to (zun://, dnssd://).", &Options::url},
    {"v", "Show version details and exit. (shorthand)", &Options::version},
    {"verbose", "Show progress and debugging information.", &Options::verbose},
    {"version", "Show version details and exit.", &Options::version},
});

// Matches the whole name, so abbreviations are unknown options. The pointer leads into the
// constant table and stays valid while the program runs; null means no such option.
const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

}  // namespace

std::string usageText(std::string_view program) {
    const Options defaults;
    std::string out = fmt::format("Usage of {}:\n", display::line(program));
    for (const OptionSpec& spec : kOptions) {
        std::string entry = fmt::format("  -{}", spec.name);
        const auto* text = std::get_if<std::string Options::*>(&spec.field);
        if (text) entry += " string";
        entry += entry.size() <= 4 ? "\t" : "\n    \t";
        entry += spec.help;
        if (text && !(defaults.*(*text)).empty()) {
            entry += fmt::format(" (default \"{}\")", defaults.*(*text));
        }
        out += entry;
        out += '\n';
    }
    return out;
}

Result<Options> parseCommandLine(std::span<const std::string> args) {
    Options options;
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string& word = args[i];
        if (word.size() < 2 || word[0] != '-') break;  // "-" or a plain word: first request word
        std::size_t dashes = 1;
        if (word[1] == '-') {
            if (word.size() == 2) {  // "--" ends the options and is dropped
                ++i;
                break;
            }
            dashes = 2;
        }
        std::string_view name = std::string_view(word).substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            return fail(fmt::format("bad flag syntax: {}", display::excerpt(word)));
        }
        ++i;
        std::optional<std::string_view> joined;
        if (const auto eq = name.find('=', 1); eq != std::string_view::npos) {
            joined = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const OptionSpec* spec = findOption(name);
        if (!spec) return fail(fmt::format("flag provided but not defined: -{}", display::excerpt(name)));

        if (const auto* flag = std::get_if<bool Options::*>(&spec->field)) {
            bool value = true;
            if (joined) {
                const std::optional<bool> parsed = parseBoolWord(*joined);
                if (!parsed) {
                    return fail(fmt::format("invalid boolean value {} for -{}: parse error",
                                            display::quotedExcerpt(*joined), name));
                }
                value = *parsed;
            }
            options.*(*flag) = value;
            continue;
        }
        const auto text = std::get<std::string Options::*>(spec->field);
        if (joined) {
            options.*text = std::string(*joined);
        } else if (i < args.size()) {
            options.*text = args[i++];
        } else {
            return fail(fmt::format("flag needs an argument: -{}", name));
        }
    }
    options.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return options;
}

}  // namespace orvik::cli
