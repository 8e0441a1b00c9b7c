#pragma once
// Wiping a secret's text once used, so that no copy is left in memory that
// is freed or reused later.
#include <string.h>

#include <string>

namespace orvik {

// Overwrites the whole buffer of `text` (also the part beyond its size) and
// empties it. explicit_bzero is not optimised away as a dead store would be.
inline void wipe(std::string& text) {
    ::explicit_bzero(text.data(), text.capacity());
    text.clear();
}

}  // namespace orvik
