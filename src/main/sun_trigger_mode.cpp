// "-sun-trigger": the question on standard input, the answer on standard
// output, a failure's bare text on standard error.
#include <unistd.h>

#include <string>

#include "base/io.h"
#include "main/input_limits.h"
#include "main/modes.h"
#include "suntrigger/next.h"

namespace orvik::cli {

int runSunTrigger(const Options&) {
    const Result<std::string> input = readAll(STDIN_FILENO, kSmallInputLimit);
    if (!input) {
        writeStandardError(input.error().prefixed("read /dev/stdin: ").message);
        return 1;
    }
    const Result<std::string> answer = suntrigger::NextTime(*input);
    if (!answer) {
        writeStandardError(answer.error().message);
        return 2;
    }
    // An answer that cannot be written is a failure like an unreadable question.
    if (Result<void> written = writeStandardOutput(*answer + "\n"); !written) {
        writeStandardError(written.error().message);
        return 1;
    }
    return 0;
}

}  // namespace orvik::cli
