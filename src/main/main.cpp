// The entry: parse the options, then run the first run mode that applies.
#include <csignal>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/display.h"
#include "base/io.h"
#include "base/memory_guard.h"
#include "base/version.h"
#include "main/log.h"
#include "main/modes.h"
#include "main/option_table.h"
#include "main/texts.h"

namespace {

// A fixed text on standard output; failing to write it is fatal.
int print(std::string_view text) { return orvik::cli::finish(orvik::writeStandardOutput(text)); }

// The requests of the run: the list the file configuration names, else the
// request words.
orvik::Result<orvik::cli::RequestList> chooseRequests(const orvik::cli::Options& options) {
    using namespace orvik::cli;
    if (!options.fromFileConfiguration.empty()) return readFileConfiguration(options.fromFileConfiguration);
    orvik::Result<std::vector<orvik::api::Request>> fromWords = requestsFromArguments(options.words);
    if (!fromWords) return orvik::fail(fromWords.error().prefixed("invalid arguments: "));
    return RequestList(std::move(*fromWords));
}

int run(int argc, char** argv) {
    using namespace orvik::cli;
    // Before anything opens a file or a socket: one that took the number of
    // a closed standard descriptor would receive the results or the log in
    // clear, or feed a prompt. Without /dev/null nothing can be shown.
    if (!orvik::openMissingStandardDescriptors()) return 1;
    // A reader that went away (a closed pipe) makes a write fail with EPIPE,
    // reported like any other failed write, instead of killing the process
    // with a signal.
    std::signal(SIGPIPE, SIG_IGN);

    const std::string program = argc > 0 && argv[0] ? argv[0] : "orvik";
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

    orvik::Result<Options> parsed = parseCommandLine(args);
    if (!parsed) {
        // The message quotes the word as typed.
        orvik::writeStandardError(orvik::display::line(parsed.error().message) + "\n" + usageText(program));
        return 2;
    }
    const Options& options = *parsed;

    if (options.help) {
        orvik::writeStandardError(usageText(program));
        return print(requestNotationText());
    }
    if (options.version) return print(orvik::kVersionLine);
    if (options.legal) return print(legalText());
    if (!options.debug.empty()) {
        orvik::writeStandardError("unsupported: darwin only");
        return 1;
    }
    if (options.certCreate) return runCertCreate(options);
    if (options.sunTrigger) return runSunTrigger(options);

    if (!options.verbose) setLogEnabled(false);
    if (options.browse) return runBrowse(options);

    // Every mode from here on needs the requests: not having them ends the run.
    orvik::Result<RequestList> chosen = chooseRequests(options);
    if (!chosen) fatal(chosen.error().message);
    const RequestList& requests = *chosen;
    if (!options.toFileConfiguration.empty()) {
        return writeFileConfiguration(requests, options.toFileConfiguration);
    }
    if (options.asFileConfiguration) return applyFileConfiguration(requests);
    return runExchange(options, requests);
}

}  // namespace

int main(int argc, char** argv) {
    // The last resort: every reader of outside input fails with "out of
    // memory" on its own, but an allocation that fails anywhere else must
    // end the run as any fatal failure does (status 1), never in an abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    orvik::cli::fatal(orvik::kOutOfMemory);
}
