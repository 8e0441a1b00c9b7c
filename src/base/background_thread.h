#pragma once
// Threads that work in the background and never take the signals a user sends
// from the keyboard or from outside. The terminal prompt installs handlers for
// these on the thread that reads; any other thread would run them in its place,
// so every helper thread is started with them blocked (a new thread inherits
// the mask of the one that starts it).
#include <array>
#include <csignal>
#include <thread>
#include <utility>

#include <pthread.h>

namespace orvik {

// Interrupt, terminate, hang up, quit and stop from the terminal.
inline constexpr std::array<int, 5> kTerminalSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Blocks kTerminalSignals on the calling thread while it lives.
class TerminalSignalsBlocked {
public:
    TerminalSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kTerminalSignals) sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~TerminalSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    TerminalSignalsBlocked(const TerminalSignalsBlocked&) = delete;
    TerminalSignalsBlocked& operator=(const TerminalSignalsBlocked&) = delete;

private:
    sigset_t before_{};
};

// A std::jthread running `args...` with kTerminalSignals blocked.
template <class... Args>
std::jthread backgroundThread(Args&&... args) {
    TerminalSignalsBlocked blocked;
    return std::jthread(std::forward<Args>(args)...);
}

}  // namespace orvik
