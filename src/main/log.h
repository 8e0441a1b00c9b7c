#pragma once
// The run's log: dated lines on standard error, switched off after the early
// run modes unless "-verbose" is given. A fatal line ends the process with 1.
#include <string_view>

#include "base/result.h"

namespace orvik::cli {

void setLogEnabled(bool enabled);
bool logEnabled();

// "YYYY/MM/DD hh:mm:ss message\n" in local time, the message escaped as
// one line (base/display.h).
void logLine(std::string_view message);

// Logs the message (when the log is on) and exits with status 1.
[[noreturn]] void fatal(std::string_view message);

// The one end of a run mode: 0 when it succeeded; otherwise its failure's
// text goes to fatal. Helpers below a mode return their failures, so that
// this is the only place a mode logs one and exits.
int finish(const Result<void>& outcome);

}  // namespace orvik::cli
