// Undoing before a signal takes its usual effect: the signal still ends (or
// stops) the process as it would have, an ignored one stays ignored, and a
// process that lives on keeps the handler.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "base/signals.h"

namespace orvik {
namespace {

// The child's end of a pipe that the handlers write one letter to.
int gReport = -1;
void undo(int) { [[maybe_unused]] const ssize_t n = ::write(gReport, "u", 1); }
void redo(int) { [[maybe_unused]] const ssize_t n = ::write(gReport, "r", 1); }

struct Ended {
    int status = 0;
    std::string reported;
};

// Runs `body` in a child with SIGUSR1 ignored and the other signals at their
// usual effect; what the handlers reported and how the child ended.
template <class Body>
Ended inChild(Body body) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        gReport = ends[1];
        ::signal(SIGUSR1, SIG_IGN);
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGUSR2, SIGTSTP}) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        body();
        ::_exit(0);
    }
    ::close(ends[1]);
    Ended ended;
    char buffer[16];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) ended.reported.append(buffer, n);
    ::close(ends[0]);
    ::waitpid(child, &ended.status, 0);
    return ended;
}

TEST(SignalCleanup, UndoesThenEndsByTheSameSignal) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGUSR2}) {
        SCOPED_TRACE(::strsignal(sig));
        const Ended ended = inChild([sig] {
            const SignalCleanup cleanup(endingSignals(), undo, redo);
            ::raise(sig);
            ::_exit(0);  // not reached
        });
        EXPECT_EQ(ended.reported, "u");
        ASSERT_TRUE(WIFSIGNALED(ended.status));
        EXPECT_EQ(WTERMSIG(ended.status), sig);
    }
}

TEST(SignalCleanup, AnIgnoredSignalStaysIgnored) {
    const Ended ended = inChild([] {
        const SignalCleanup cleanup(endingSignals(), undo, redo);
        ::raise(SIGUSR1);
    });
    EXPECT_EQ(ended.reported, "");
    ASSERT_TRUE(WIFEXITED(ended.status));
    EXPECT_EQ(WEXITSTATUS(ended.status), 0);
}

// A stopped process that is continued goes on with the handler in place: the
// next signal is handled alike.
TEST(SignalCleanup, AProcessThatLivesOnRedoesAndStaysHandled) {
    const Ended ended = inChild([] {
        const SignalCleanup cleanup(terminalSignals(), undo, redo);
        const pid_t self = ::getpid();
        if (::fork() == 0) {
            // Continues the parent once it has stopped, while it lives.
            ::close(gReport);
            for (int i = 0; i < 500 && ::getppid() == self; ++i) {
                ::usleep(10'000);
                ::kill(self, SIGCONT);
            }
            ::_exit(0);
        }
        ::raise(SIGTSTP);
        ::raise(SIGTERM);
    });
    EXPECT_EQ(ended.reported, "uru");
    ASSERT_TRUE(WIFSIGNALED(ended.status));
    EXPECT_EQ(WTERMSIG(ended.status), SIGTERM);
}

// Once it is gone, the signals act as before, without the undo.
TEST(SignalCleanup, RemovedWhenDestroyed) {
    const Ended ended = inChild([] {
        { const SignalCleanup cleanup(endingSignals(), undo, redo); }
        ::raise(SIGTERM);
    });
    EXPECT_EQ(ended.reported, "");
    ASSERT_TRUE(WIFSIGNALED(ended.status));
    EXPECT_EQ(WTERMSIG(ended.status), SIGTERM);
}

}  // namespace
}  // namespace orvik
