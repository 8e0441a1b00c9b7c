#pragma once
// Runs a program whose standard output cannot take what it writes: the full
// device (/dev/full, every write fails with ENOSPC) or a pipe nobody reads
// (EPIPE, and SIGPIPE at its default action, as a shell leaves it).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::testing {

enum class Unwritable { FullDevice, ClosedPipe };

struct UnwritableRun {
    int status = -1;  // exit status; 128 + signal number when killed by a signal
    std::string err;
};

inline UnwritableRun runWithUnwritableOutput(const std::vector<std::string>& args, Unwritable output,
                                             std::string_view input = {}) {
    UnwritableRun result;
    // Writing the input to a program that already left must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    int outFd = -1;
    if (output == Unwritable::FullDevice) {
        outFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return result;
        ::close(ends[0]);
        outFd = ends[1];
    }
    int inPipe[2], errPipe[2];
    if (outFd < 0 || ::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    // The test process may ignore SIGPIPE; the program must start as a shell
    // would start it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(inPipe[0]);
    ::close(errPipe[1]);
    ::close(outFd);
    if (spawned != 0) {
        ::close(inPipe[1]);
        ::close(errPipe[0]);
        return result;
    }
    // Inputs here are small enough for the pipe's buffer.
    if (!input.empty()) (void)!::write(inPipe[1], input.data(), input.size());
    ::close(inPipe[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            result.err.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(errPipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace orvik::testing
