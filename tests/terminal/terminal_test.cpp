// Line input for prompts: plain lines from a stream, secrets from a terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/pipes.h"
#include "support/terminal_pty.h"
#include "terminal/terminal.h"

namespace orvik::terminal {
namespace {

using orvik::testing::pipeWith;
using orvik::testing::Pty;

TEST(ReadLine, StripsTheLineEndOnly) {
    struct Case {
        std::string input;
        std::vector<std::string> lines;  // read one after another
        bool endFails;                   // a further read fails
    };
    const std::vector<Case> cases = {
        {"user1\r\n", {"user1"}, true},
        {"a\rb\n", {"a\rb"}, true},
        {"two words \n", {"two words "}, true},
        {"first\nsecond", {"first", "second"}, true},  // end of input ends a started line
        {"\n\n", {"", ""}, true},
        {"x\r\r\n", {"x\r"}, true},
        {"", {}, true},
    };
    for (const Case& c : cases) {
        const int fd = pipeWith(c.input);
        for (const std::string& expected : c.lines) {
            Result<std::string> line = readLine(fd);
            ASSERT_TRUE(line) << line.error().message;
            EXPECT_EQ(*line, expected);
        }
        EXPECT_EQ(!readLine(fd), c.endFails);
        ::close(fd);
    }
}

// An answer longer than the bound fails instead of being read for ever
// (standard input on /dev/zero grew by megabytes a second).
TEST(ReadLine, ALineIsBounded) {
    for (const std::size_t length : {kMaxLineBytes, kMaxLineBytes + 1}) {
        const int fd = ::memfd_create("line", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string input = std::string(length, 'a') + "\n";
        ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        Result<std::string> line = readLine(fd);
        if (length == kMaxLineBytes) {
            ASSERT_TRUE(line) << line.error().message;
            EXPECT_EQ(line->size(), length);
        } else {
            ASSERT_FALSE(line);
            EXPECT_EQ(line.error().message, "line too long");
        }
        ::close(fd);
    }
    const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zero, 0);
    Result<std::string> line = readLine(zero);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().message, "line too long");
    ::close(zero);
}

// A standard input left non-blocking by the caller: the prompt waits for
// the answer, where it failed at once with "Resource temporarily
// unavailable" before; the description keeps its mode (it is shared).
TEST(ReadLine, WaitsOnANonBlockingPipe) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    std::thread answerer([write = ends[1]] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        [[maybe_unused]] const ssize_t n = ::write(write, "user1\r\nrest", 12);
        ::close(write);
    });
    Result<std::string> line = readLine(ends[0]);
    answerer.join();
    ASSERT_TRUE(line) << line.error().message;
    EXPECT_EQ(*line, "user1");
    EXPECT_NE(::fcntl(ends[0], F_GETFL) & O_NONBLOCK, 0);
    ::close(ends[0]);
}

TEST(ReadSecretLine, WaitsOnANonBlockingTerminal) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(::fcntl(pty.slave, F_SETFL, ::fcntl(pty.slave, F_GETFL) | O_NONBLOCK), 0);
    std::thread typist([&pty] {
        if (!pty.waitForEchoOff()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reader waits meanwhile
        pty.type("hun");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // no line yet
        pty.type("ter2\n");
    });
    Result<std::string> line = readSecretLine(pty.slave);
    typist.join();
    ASSERT_TRUE(line) << line.error().message;
    EXPECT_EQ(*line, "hunter2");
    EXPECT_TRUE(pty.echoOn());
    EXPECT_EQ(pty.shown(), "");
    EXPECT_NE(::fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0);
}

TEST(ReadSecretLine, RefusesWhatIsNotATerminal) {
    const int fd = pipeWith("secret\n");
    EXPECT_FALSE(readSecretLine(fd));
    ::close(fd);
}

TEST(ReadSecretLine, EditsSilentlyAndRestoresEcho) {
    struct Case {
        std::string typed;
        std::string expected;  // empty: the read fails
    };
    const std::vector<Case> cases = {
        {"hunter2\n", "hunter2"},
        {"hunx\b\bter2\n", "huter2"},
        {"\bab\n", "ab"},
        {"abc\x04\x04", "abc"},  // end of input after some characters
        {"\x04", ""},            // end of input before any
    };
    for (const Case& c : cases) {
        Pty pty;
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(pty.echoOn());
        std::thread typist = testing::typeWhenQuiet(pty, c.typed);
        Result<std::string> line = readSecretLine(pty.slave);
        typist.join();
        if (c.expected.empty()) {
            EXPECT_FALSE(line);
        } else {
            ASSERT_TRUE(line) << line.error().message;
            EXPECT_EQ(*line, c.expected);
        }
        EXPECT_TRUE(pty.echoOn());
        EXPECT_EQ(pty.shown(), "");  // nothing typed was echoed
    }
}

// A signal that ends the process during the prompt still leaves the terminal
// as it was, and the process ends by that signal: every signal whose usual
// effect is to end the process, from the keyboard's to the real-time ones.
TEST(ReadSecretLine, RestoresTheTerminalWhenKilled) {
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,   SIGVTALRM,
                                SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPIPE, SIGPWR,  SIGSTKFLT, SIGRTMIN,
                                SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGSYS,  SIGTRAP};
#ifndef ORVIK_TESTS_UNDER_EMULATION
    // qemu-user keeps the highest real-time signals for itself.
    signals.push_back(SIGRTMAX);
#endif
    for (int sig : signals) {
        SCOPED_TRACE(::strsignal(sig));
        Pty pty;
        ASSERT_TRUE(pty.ok());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(sig, SIG_DFL);
            const rlimit noCore{0, 0};  // the quit and fault signals would leave a core file
            ::setrlimit(RLIMIT_CORE, &noCore);
            (void)readSecretLine(pty.slave);
            ::_exit(0);
        }
        ASSERT_TRUE(pty.waitForEchoOff());
        ::kill(child, sig);
        // Bounded: a child the signal did not end is killed and reported.
        int status = 0;
        pid_t ended = 0;
        for (int waited = 0; waited < 500 && ended == 0; ++waited) {
            ended = ::waitpid(child, &status, WNOHANG);
            if (ended == 0) ::usleep(10'000);
        }
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the child did not end within 5 s";
            continue;
        }
        ASSERT_EQ(ended, child);
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), sig);
        }
        EXPECT_TRUE(pty.echoOn());
    }
}

}  // namespace
}  // namespace orvik::terminal
