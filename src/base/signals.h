#pragma once
// The signals a user sends from the keyboard or from outside, and the one way
// this program undoes what it left half done when one of them (or a fault)
// ends the process: a terminal with echo off, a temporary file.
#include <csignal>
#include <initializer_list>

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

// terminalSignals() without the stop: those whose usual effect is to end the
// process.
inline sigset_t endingSignals() {
    sigset_t set = terminalSignals();
    sigdelset(&set, SIGTSTP);
    return set;
}

// Blocks `signals` on the calling thread while it lives: what is done
// meanwhile cannot be interrupted half-way by their handlers.
class SignalsBlocked {
public:
    explicit SignalsBlocked(const sigset_t& signals) { ::pthread_sigmask(SIG_BLOCK, &signals, &before_); }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_{};
};

// While it lives, each of `signals` that is not ignored first runs `undo`,
// then takes the effect it would have had without us: it ends the process,
// stops it, or runs the handler that was there before. (A signal that was
// ignored stays ignored: a background job ignores SIGINT.) When the process
// lives on - continued after a stop - `redo` runs, if given, and the next
// such signal is handled alike.
//
// Both run inside a signal handler: they may only use async-signal-safe
// calls and read state set before the signal (volatile std::sig_atomic_t
// flags, buffers filled while the signals were blocked). The handler runs on
// whichever thread takes the signal; the program's helper threads keep
// terminalSignals() blocked (background_thread.h). One at a time in the
// process.
class SignalCleanup {
public:
    using Action = void (*)(int sig);
    SignalCleanup(const sigset_t& signals, Action undo, Action redo = nullptr);
    // Puts the previous handlers back, with the signals blocked meanwhile.
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

private:
    sigset_t signals_{};
};

}  // namespace orvik
