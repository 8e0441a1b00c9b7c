// The built program started with odd standard descriptors: closed ones (a
// socket opened later must not take their number) and a non-blocking
// standard output that a slow reader drains.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/dev_daemon.h"
#include "support/run_process.h"

namespace orvik::standard_descriptors_test {

using orvik::testing::orvikCommand;

struct ClosedRun {
    int status = -1;
    std::string out;  // empty when standard output was closed
    std::string err;  // empty when standard error was closed
};

// Runs `args` with the standard descriptors in `closed` closed and the others
// on pipes (standard input at its end at once), capturing what comes out.
ClosedRun runWithClosed(const std::vector<std::string>& args, const std::vector<int>& closed) {
    ClosedRun result;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
    ::close(in[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int ends[3] = {in[0], out[1], err[1]};
    for (int fd = 0; fd < 3; ++fd) {
        if (std::find(closed.begin(), closed.end(), fd) != closed.end()) {
            posix_spawn_file_actions_addclose(&actions, fd);
        } else {
            posix_spawn_file_actions_adddup2(&actions, ends[fd], fd);
        }
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : ends) ::close(fd);
    if (spawned != 0) return result;
    int open[2] = {out[0], err[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    while (open[0] >= 0 || open[1] >= 0) {
        pollfd fds[2] = {{open[0], POLLIN, 0}, {open[1], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (open[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(open[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(open[i]);
                open[i] = -1;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

class ClosedDescriptors : public orvik::testing::DevDaemonTest {
protected:
    ClosedDescriptors() : DevDaemonTest("orvik_fds_") {}

    // The daemon's log lines that end a connection.
    std::vector<std::string> disconnects() const {
        std::vector<std::string> lines;
        std::istringstream log(daemonLog());
        for (std::string line; std::getline(log, line);) {
            if (line.find("\"disconnect\"") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    // The daemon logs a disconnect once it has seen the connection end,
    // which may come after the program has exited: waits up to 5 s for
    // `count` of them.
    std::vector<std::string> disconnectsAtLeast(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::string> lines = disconnects();
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = disconnects();
        }
        return lines;
    }
};

// Without the fix the daemon's socket took the closed number: the result or
// the log went onto the connection in clear, between the TLS records, and the
// daemon saw bytes that are not TLS.
TEST_F(ClosedDescriptors, NothingIsWrittenOntoTheConnection) {
    start();
    struct Case {
        std::vector<std::string> args;
        std::vector<int> closed;
        int status;
        std::string out;  // checked when standard output is open
    };
    const std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n\t<string>zund-dev 1.0</string>\n</plist>\n";
    const std::vector<Case> cases = {
        // The result cannot be delivered: the run fails as a write to the
        // closed descriptor would, and nothing goes onto the connection.
        {{"-url", config.unixPath, "build.version"}, {1}, 1, ""},
        {{"-url", config.unixPath, "build.version"}, {0, 1, 2}, 1, ""},
        // The log of a failure goes nowhere.
        {{"-verbose", "-url", config.unixPath, "build.version", "nope"}, {2}, 1, ""},
        {{"-verbose", "-url", config.unixPath, "build.version", "nope"}, {0, 2}, 1, ""},
        {{"-url", config.unixPath, "build.version"}, {0}, 0, plist},
    };
    for (const Case& c : cases) {
        std::string closed;
        for (int fd : c.closed) closed += std::to_string(fd) + " ";
        SCOPED_TRACE("closed " + closed + c.args.back());
        const std::size_t before = disconnects().size();
        const ClosedRun run = runWithClosed(orvikCommand(c.args), c.closed);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        const std::vector<std::string> after = disconnectsAtLeast(before + 1);
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(after.back(), R"({"event": "disconnect"})");
    }
}

// The modes that exist to write standard output fail when it was closed:
// their output went nowhere (with -verbose the write failure is logged).
TEST(ClosedStandardOutput, ModesThatPrintFail) {
    const std::vector<std::vector<std::string>> modes = {
        {"-version"}, {"-legal"}, {"-cert-create"}, {"-to-file-configuration", "-", "build.version"}};
    for (const std::vector<std::string>& args : modes) {
        SCOPED_TRACE(args.front());
        const ClosedRun closed = runWithClosed(orvikCommand(args), {1});
        EXPECT_EQ(closed.status, 1) << closed.err;
        const ClosedRun open = runWithClosed(orvikCommand(args), {});
        EXPECT_EQ(open.status, 0) << open.err;
    }
    std::vector<std::string> logged = {"-verbose", "-to-file-configuration", "-", "build.version"};
    const ClosedRun verbose = runWithClosed(orvikCommand(logged), {1});
    EXPECT_NE(verbose.err.find("write standard output: Bad file descriptor"), std::string::npos) << verbose.err;
}

// A prompt reads standard input, never the connection: with standard input
// closed the conversation ends as at the end of input.
TEST_F(ClosedDescriptors, PromptReadsNoSocket) {
    config.authAll = true;
    start();
    const ClosedRun closed = runWithClosed(orvikCommand({"-verbose", "-url", config.unixPath, "build.version"}), {0});
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.out, "login:");
    EXPECT_NE(closed.err.find(" authentication failed: malformed auth reply\n"), std::string::npos) << closed.err;
    const std::vector<std::string> lines = disconnectsAtLeast(1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"event": "disconnect"})");
}

// A standard output inherited in non-blocking mode (as some terminals and
// pipelines leave it) and a reader slower than the program: every byte
// arrives, where a write that took "try again" for a failure lost the rest
// after the first pipe buffer (64 KiB).
TEST(NonBlockingOutput, SlowReaderGetsEveryByte) {
    const std::string dir = ::testing::TempDir() + "orvik_nonblock_" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    const std::string source = dir + "/text";
    const std::size_t size = 3u << 20;  // 3 MiB of text, written out as one XML string
    std::ofstream(source, std::ios::binary) << std::string(size, 'a');

    int out[2], err[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
    const std::vector<std::string> args =
        orvikCommand({"-verbose", "-to-file-configuration", "-", "req", "text=(text:file://" + source + ")"});
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);

    // Slow: a small piece at a time, with pauses, so the pipe stays full.
    std::string received;
    char buffer[32768];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) continue;
        received.append(buffer, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    std::string log;
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) log.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_EQ(log, "");
    EXPECT_GT(received.size(), size);
    EXPECT_NE(received.find("<string>" + std::string(size, 'a') + "</string>"), std::string::npos);
    EXPECT_TRUE(received.ends_with("</plist>\n"));
    std::remove(source.c_str());
    ::rmdir(dir.c_str());
}

// A standard input inherited in non-blocking mode (as a caller such as a
// shell co-process or a JavaScript runtime may leave it) that the producer
// fills only after a moment: the modes that read it wait, where they failed
// at once with "Resource temporarily unavailable".
TEST(NonBlockingStandardInput, IsWaitedForByTheModesThatReadIt) {
    using namespace std::chrono_literals;
    const orvik::testing::ProcessResult list =
        orvik::testing::runOrvik({"-to-file-configuration", "-", "build.version"});
    ASSERT_EQ(list.status, 0) << list.err;
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"-sun-trigger"},
         R"({"at":"sunset","time":"2026-06-21T12:00:00Z","lat":59.91,"long":10.75})",
         "\"2026-06-21T20:43:14Z\"\n"},
        {{"-verbose", "-from-file-configuration", "-", "-to-file-configuration", "-"}, list.out, list.out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const orvik::testing::ProcessResult run =
            orvik::testing::runOrvik(c.args, c.input, orvik::testing::InputFeed{true, 300ms});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, c.out);
    }
}

}  // namespace orvik::standard_descriptors_test
