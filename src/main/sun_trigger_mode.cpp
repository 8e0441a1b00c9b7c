// "-sun-trigger": the question on standard input, the answer on standard
// output, a failure's bare text on standard error.
#include <unistd.h>

#include <string>

#include "base/display.h"
#include "base/input_limits.h"
#include "base/io.h"
#include "main/modes.h"
#include "suntrigger/next.h"

namespace orvik::cli {

int runSunTrigger(const Options&) {
    const Result<std::string> input = readAll(STDIN_FILENO, kSmallInputLimit);
    if (!input) {
        writeStandardError(display::line(input.error().prefixed("read /dev/stdin: ").message));
        return 1;
    }
    const Result<std::string> answer = suntrigger::NextTime(*input);
    if (!answer) {
        // The text may quote the question (a kind or time as given).
        writeStandardError(display::line(answer.error().message));
        return 2;
    }
    // An answer that cannot be written is a failure like an unreadable question.
    if (Result<void> written = writeStandardOutput(*answer + "\n"); !written) {
        writeStandardError(display::line(written.error().message));
        return 1;
    }
    return 0;
}

}  // namespace orvik::cli
