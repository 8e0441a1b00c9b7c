#include "main/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "base/display.h"
#include "base/io.h"

namespace orvik::cli {
namespace {
bool gEnabled = true;
}

void setLogEnabled(bool enabled) { gEnabled = enabled; }
bool logEnabled() { return gEnabled; }

void logLine(std::string_view message) {
    if (!gEnabled) return;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Messages fill in outside and local text (URLs, paths, request names,
    // daemon and library texts): shown escaped, as one line.
    std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}\n", tm.tm_year + 1900, tm.tm_mon + 1,
                                   tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, display::line(message));
    writeStandardError(line);
}

// With the log off the process still exits with 1, but prints nothing.
void fatal(std::string_view message) {
    logLine(message);
    // _Exit runs no destructors or exit handlers and need not flush stdio, hence the explicit
    // flush.
    std::fflush(stdout);
    std::_Exit(1);
}

int finish(const Result<void>& outcome) {
    if (!outcome) fatal(outcome.error().message);
    return 0;
}

}  // namespace orvik::cli
