#pragma once
// Threads that work in the background and never take the signals a user sends
// from the keyboard or from outside. The terminal prompt installs handlers for
// these on the thread that reads; any other thread would run them in its place,
// so every helper thread is started with them blocked (a new thread inherits
// the mask of the one that starts it).
#include <csignal>
#include <thread>
#include <utility>

#include <pthread.h>

namespace orvik {

// Every signal sent from the keyboard or from outside whose usual effect is to
// end the process, and the terminal's stop (SIGTSTP): hang up, interrupt,
// quit, terminate, the timers, the user signals, the resource limits, I/O
// and power events, a broken pipe and the real-time signals. Faults of the
// program itself (SIGSEGV and its kind) are not among them: a thread that
// faults must never have them blocked.
inline sigset_t terminalSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {
             SIGHUP,
             SIGINT,
             SIGQUIT,
             SIGTERM,
             SIGTSTP,
             SIGALRM,
             SIGVTALRM,
             SIGPROF,
             SIGUSR1,
             SIGUSR2,
             SIGXCPU,
             SIGXFSZ,
             SIGPOLL,
             SIGPIPE,
#ifdef SIGPWR
             SIGPWR,
#endif
#ifdef SIGSTKFLT
             SIGSTKFLT,
#endif
         }) {
        sigaddset(&set, sig);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    return set;
}

// Blocks terminalSignals() on the calling thread while it lives.
class TerminalSignalsBlocked {
public:
    TerminalSignalsBlocked() {
        const sigset_t set = terminalSignals();
        ::pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~TerminalSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    TerminalSignalsBlocked(const TerminalSignalsBlocked&) = delete;
    TerminalSignalsBlocked& operator=(const TerminalSignalsBlocked&) = delete;

private:
    sigset_t before_{};
};

// A std::jthread running `args...` with terminalSignals() blocked.
template <class... Args>
std::jthread backgroundThread(Args&&... args) {
    TerminalSignalsBlocked blocked;
    return std::jthread(std::forward<Args>(args)...);
}

}  // namespace orvik
