#pragma once
// Keeping secrets short-lived: passwords and typed answers are wiped once
// used, and the process cannot be dumped or attached to while one is held.
#include <string>

#include "plist/value.h"

namespace orvik::zun {

// Overwrites the whole buffer of `text` (also the part beyond its size) and
// empties it.
void wipe(std::string& text);

// wipe() for every text and data value inside `value`; dictionary keys, the
// names of things, are left as they are.
void wipeTexts(plist::Value& value);

// While any SecretHeld lives the process is not dumpable: no core file, and
// no other process of the same user can attach to it or read its memory.
// The state from before the first one comes back when the last one ends.
class SecretHeld {
public:
    SecretHeld();
    SecretHeld(const SecretHeld&);
    SecretHeld& operator=(const SecretHeld&) = default;
    ~SecretHeld();
};

}  // namespace orvik::zun
