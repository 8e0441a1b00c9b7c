#pragma once
// Threads that work in the background and never take the signals a user sends
// from the keyboard or from outside. The terminal prompt and the output file
// install handlers for these (signals.h) on the thread that reads or writes;
// any other thread would run them in its place, so every helper thread is
// started with them blocked (a new thread inherits
// the mask of the one that starts it).
#include <thread>
#include <utility>

#include "base/signals.h"

namespace orvik {

// A std::jthread running `args...` with terminalSignals() blocked.
template <class... Args>
std::jthread backgroundThread(Args&&... args) {
    const SignalsBlocked blocked(terminalSignals());
    return std::jthread(std::forward<Args>(args)...);
}

}  // namespace orvik
