#pragma once
// Running out of memory on a huge or hostile document is a failure value, not
// an exception escaping the library.
#include <new>
#include <stdexcept>

#include "base/result.h"

namespace orvik::plist {

template <class Body>
auto guardMemory(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::length_error&) {
        return fail("out of memory");
    }
}

}  // namespace orvik::plist
