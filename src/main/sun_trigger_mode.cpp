// "-sun-trigger": the question on standard input, the answer on standard
// output, a failure's bare text on standard error.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "main/modes.h"
#include "suntrigger/next.h"

namespace orvik::cli {
namespace {

Result<std::string> readStandardInput() {
    std::string input;
    char buffer[65536];
    while (true) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            input.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return input;
        } else if (errno != EINTR) {
            return fail(std::string("read /dev/stdin: ") + std::strerror(errno));
        }
    }
}

void writeText(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

int runSunTrigger(const Options&) {
    const Result<std::string> input = readStandardInput();
    if (!input) {
        writeText(stderr, input.error().message);
        return 1;
    }
    const Result<std::string> answer = suntrigger::NextTime(*input);
    if (!answer) {
        writeText(stderr, answer.error().message);
        return 2;
    }
    writeText(stdout, *answer + "\n");
    return 0;
}

}  // namespace orvik::cli
