// The entry: parse the options, then run the first run mode that applies.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "main/log.h"
#include "main/modes.h"
#include "main/option_table.h"
#include "main/texts.h"

namespace {

void writeTo(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvik::cli;
    const std::string program = argc > 0 && argv[0] ? argv[0] : "orvik";
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

    orvik::Result<Options> parsed = parseCommandLine(args);
    if (!parsed) {
        writeTo(stderr, parsed.error().message + "\n" + usageText(program));
        return 2;
    }
    const Options& options = *parsed;

    if (options.help) {
        writeTo(stderr, usageText(program));
        writeTo(stdout, requestNotationText());
        return 0;
    }
    if (options.version) {
        writeTo(stdout, orvik::kVersionLine);
        return 0;
    }
    if (options.legal) {
        writeTo(stdout, legalText());
        return 0;
    }
    if (!options.debug.empty()) {
        writeTo(stderr, "unsupported: darwin only");
        return 1;
    }
    if (options.certCreate) return runCertCreate(options);
    if (options.sunTrigger) return runSunTrigger(options);

    if (!options.verbose) setLogEnabled(false);
    if (options.browse) return runBrowse(options);

    std::vector<orvik::api::Request> requests;
    if (!options.fromFileConfiguration.empty()) {
        requests = readFileConfiguration(options.fromFileConfiguration);
    } else {
        orvik::Result<std::vector<orvik::api::Request>> fromWords = requestsFromArguments(options.words);
        if (!fromWords) fatal(fromWords.error().prefixed("invalid arguments: ").message);
        requests = std::move(*fromWords);
    }
    if (!options.toFileConfiguration.empty()) {
        return writeFileConfiguration(std::move(requests), options.toFileConfiguration);
    }
    if (options.asFileConfiguration) return applyFileConfiguration(requests);
    return runExchange(options, requests);
}
