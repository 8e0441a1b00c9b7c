#include "base/signals.h"

#include <array>
#include <cerrno>

namespace orvik {
namespace {

// State shared with the handler, set while no handler of ours is installed.
SignalCleanup::Action gUndo = nullptr;
SignalCleanup::Action gRedo = nullptr;
std::array<struct sigaction, NSIG> gPrevious{};
std::array<bool, NSIG> gInstalled{};

// Undoes, then lets the signal act as it would have without us: the previous
// disposition goes back, the signal is raised again (pending, as it is
// blocked while its handler runs) and unblocked, which ends the process,
// stops it or runs the previous handler. If the process lives on, our
// handler goes back in place for the next one.
void onSignal(int sig) {
    const int savedErrno = errno;
    gUndo(sig);
    struct sigaction ours {};
    ::sigaction(sig, &gPrevious[static_cast<std::size_t>(sig)], &ours);
    ::raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::sigaction(sig, &ours, nullptr);
    if (gRedo) gRedo(sig);
    errno = savedErrno;
}

}  // namespace

SignalCleanup::SignalCleanup(const sigset_t& signals, Action undo, Action redo) : signals_(signals) {
    gUndo = undo;
    gRedo = redo;
    for (int sig = 1; sig < NSIG; ++sig) {
        const auto slot = static_cast<std::size_t>(sig);
        gInstalled[slot] = false;
        if (sigismember(&signals_, sig) != 1) continue;
        if (::sigaction(sig, nullptr, &gPrevious[slot]) != 0) continue;
        if (!(gPrevious[slot].sa_flags & SA_SIGINFO) && gPrevious[slot].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: whoever is interrupted retries itself
        gInstalled[slot] = ::sigaction(sig, &action, nullptr) == 0;
    }
}

SignalCleanup::~SignalCleanup() {
    const SignalsBlocked blocked(signals_);
    for (int sig = 1; sig < NSIG; ++sig) {
        const auto slot = static_cast<std::size_t>(sig);
        if (gInstalled[slot]) ::sigaction(sig, &gPrevious[slot], nullptr);
        gInstalled[slot] = false;
    }
}

}  // namespace orvik
