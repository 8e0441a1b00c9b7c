#pragma once
// Runs a program with the given arguments and standard input, and captures its
// standard output, standard error and exit status. For tests that drive the
// built orvik binary (ORVIK_BINARY) or a helper such as python3.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "test_paths.h"

namespace orvik::testing {

// Whether a program's peak memory says how much it needed: under
// AddressSanitizer its shadow and quarantine outweigh it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeakMemoryMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPeakMemoryMeaningful = false;
#else
inline constexpr bool kPeakMemoryMeaningful = true;
#endif
#else
inline constexpr bool kPeakMemoryMeaningful = true;
#endif

struct ProcessResult {
    int status = -1;  // exit status; 128 + signal number when killed by a signal
    std::string out;
    std::string err;
    // The child's peak resident memory; it counts the caller's peak from
    // before the exec, which the system carries over.
    long peakKiB = 0;
};

// How standard input reaches the program: by default a blocking pipe fed at
// once. `nonBlocking` gives the program its end in non-blocking mode (as a
// caller such as a shell co-process may leave it); the input (or, when it is
// empty, the end of input) then comes `after` the start.
struct InputFeed {
    bool nonBlocking = false;
    std::chrono::milliseconds after{0};
};

// args[0] is both the program (searched in PATH when it has no '/') and the
// argv[0] the program sees.
inline ProcessResult runProcess(const std::vector<std::string>& args, std::string_view input = {},
                                InputFeed feed = {}) {
    ProcessResult result;
    // A child that exits without reading all its input must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec: a program that another thread starts meanwhile must not
    // inherit these ends (it would hold this one's input open). The dup2 of
    // the spawn gives the child its own copies without the flag.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return result;
    if (feed.nonBlocking) fcntl(inPipe[0], F_SETFL, fcntl(inPipe[0], F_GETFL) | O_NONBLOCK);
    const auto feedAt = std::chrono::steady_clock::now() + feed.after;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "spawn failed";
        return result;
    }

    // Feed standard input and drain both outputs together so that no pipe fills up.
    int inFd = inPipe[1];
    if (input.empty() && feed.after.count() == 0) {
        close(inFd);
        inFd = -1;
    }
    std::string* sinks[2] = {&result.out, &result.err};
    int outFds[2] = {outPipe[0], errPipe[0]};
    while (inFd >= 0 || outFds[0] >= 0 || outFds[1] >= 0) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(feedAt - std::chrono::steady_clock::now());
        const bool feeding = inFd >= 0 && wait.count() <= 0;
        if (inFd >= 0 && feeding && input.empty()) {
            close(inFd);
            inFd = -1;
            continue;
        }
        pollfd fds[3] = {{feeding ? inFd : -1, POLLOUT, 0}, {outFds[0], POLLIN, 0}, {outFds[1], POLLIN, 0}};
        const int timeout = inFd >= 0 && !feeding ? static_cast<int>(wait.count()) : -1;
        if (poll(fds, 3, timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (inFd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(inFd, input.data(), input.size());
            if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
            if (n < 0 || input.empty()) {
                close(inFd);
                inFd = -1;
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (outFds[i] < 0 || !(fds[i + 1].revents & (POLLIN | POLLERR | POLLHUP))) continue;
            char buffer[65536];
            const ssize_t n = read(outFds[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(outFds[i]);
                outFds[i] = -1;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// The command line that starts the built orvik with the given arguments
// (argv[0] is the binary's path). ORVIK_LAUNCHER (blank-separated words, such
// as the emulator of a cross build) goes before the binary when not empty.
inline std::vector<std::string> orvikCommand(std::vector<std::string> args = {}) {
    std::vector<std::string> command;
    std::string_view rest = ORVIK_LAUNCHER;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find(' '), rest.size());
        command.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    command.emplace_back(ORVIK_BINARY);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// The same as one shell word list, for tests that start it through sh -c.
inline std::string orvikShellCommand() {
    std::string line;
    for (const std::string& word : orvikCommand()) line += (line.empty() ? "'" : " '") + word + "'";
    return line;
}

inline ProcessResult runOrvik(std::vector<std::string> args, std::string_view input = {}, InputFeed feed = {}) {
    return runProcess(orvikCommand(std::move(args)), input, feed);
}

// Whether a run under an address-space limit shows what the program itself
// does when memory runs out: not under AddressSanitizer (whose shadow alone
// takes terabytes of address space), nor under a launcher (whose own
// address space the limit would be).
inline bool addressLimitMeaningful() { return kPeakMemoryMeaningful && std::string_view(ORVIK_LAUNCHER).empty(); }

// runOrvik with its address space limited to `bytes` (RLIMIT_AS, set by
// prlimit(1)): what `ulimit -v` or a service's LimitAS= does.
inline ProcessResult runOrvikLimited(std::size_t bytes, std::vector<std::string> args, std::string_view input = {}) {
    std::vector<std::string> command = {"prlimit", "--as=" + std::to_string(bytes), "--"};
    for (std::string& word : orvikCommand(std::move(args))) command.push_back(std::move(word));
    return runProcess(command, input);
}

// runOrvik, with the program's own peak resident memory: the figure of
// runProcess counts the test process's peak, which can hide the program's,
// so a small python3 process starts the program and reports its peak.
// peakKiB is 0 (not measured) when python3 is missing or a launcher (an
// emulator) runs the program, whose figure would be the launcher's.
inline ProcessResult runOrvikMeasured(std::vector<std::string> args, std::string_view input = {}) {
    const auto unmeasured = [&]() {
        ProcessResult result = runOrvik(std::move(args), input);
        result.peakKiB = 0;
        return result;
    };
    if (!std::string_view(ORVIK_LAUNCHER).empty()) return unmeasured();
    char path[] = "/tmp/orvik_peak_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return unmeasured();
    close(fd);
    std::vector<std::string> command = {"python3", "-c",
                                        "import os, sys\n"
                                        "pid = os.fork()\n"
                                        "if pid == 0:\n"
                                        "    try:\n"
                                        "        os.execv(sys.argv[2], sys.argv[2:])\n"
                                        "    finally:\n"
                                        "        os._exit(127)\n"
                                        "_, status, usage = os.wait4(pid, 0)\n"
                                        "open(sys.argv[1], 'w').write(str(usage.ru_maxrss))\n"
                                        "code = os.waitstatus_to_exitcode(status)\n"
                                        "sys.exit(code if code >= 0 else 128 - code)\n",
                                        path};
    for (std::string& word : orvikCommand(std::move(args))) command.push_back(std::move(word));
    ProcessResult result = runProcess(command, input);
    result.peakKiB = 0;
    char figure[32] = {};
    if (FILE* in = std::fopen(path, "r")) {
        if (std::fgets(figure, sizeof figure, in)) result.peakKiB = std::atol(figure);
        std::fclose(in);
    }
    std::remove(path);
    return result;
}

}  // namespace orvik::testing
