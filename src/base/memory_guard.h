#pragma once
// Running out of memory on a huge or hostile input is a failure value, not
// an exception leaving the layer that allocates: every reader of outside
// input runs its work inside this guard, at its entry point.
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvik {

inline constexpr std::string_view kOutOfMemory = "out of memory";

// body() (which returns a Result), or the failure "out of memory" when an
// allocation in it failed (a container past its largest size counts too).
template <class Body>
auto guardMemory(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(std::string(kOutOfMemory));
    } catch (const std::length_error&) {
        return fail(std::string(kOutOfMemory));
    }
}

}  // namespace orvik
