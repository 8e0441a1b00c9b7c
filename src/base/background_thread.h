#pragma once
// Threads that work in the background and never take the signals a user sends
// from the keyboard or from outside. The terminal prompt and the output file
// install handlers for these (signals.h) on the thread that reads or writes;
// any other thread would run them in its place, so every helper thread is
// started with them blocked (a new thread inherits
// the mask of the one that starts it).
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/memory_guard.h"
#include "base/result.h"
#include "base/signals.h"

namespace orvik {

// A std::jthread running `args...` with terminalSignals() blocked, or why
// none could be started: the system may refuse one (its limit of threads,
// or an address-space limit with no room left for the thread's stack).
template <class... Args>
Result<std::jthread> backgroundThread(Args&&... args) {
    const SignalsBlocked blocked(terminalSignals());
    try {
        return std::jthread(std::forward<Args>(args)...);
    } catch (const std::system_error& refused) {
        return fail(refused.code().message());
    } catch (const std::bad_alloc&) {
        return fail(std::string(kOutOfMemory));
    }
}

}  // namespace orvik
