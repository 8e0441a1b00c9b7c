#pragma once
// Keeping secrets short-lived: passwords and typed answers are wiped once
// used, and the process cannot be dumped or attached to while one is held.
#include <string>

#include "base/wipe.h"
#include "plist/document.h"

namespace orvik::zun {

// Overwrites the whole buffer of `text` (also the part beyond its size) and
// empties it.
using orvik::wipe;

// Overwrites every text and data byte inside `document` with zeros;
// dictionary keys, the names of things, are left as they are. The document
// is not to be read afterwards.
void wipeTexts(plist::Document& document);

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
