#pragma once
// The two passes of the JSON reader (decodeJson runs the fast one, and the
// exact one only where the fast one gives up). The fast pass reads a sound
// JSON text straight into the document, scanning texts in blocks of bytes.
// It knows no failure texts: whatever it does not read to the end (a fault,
// a bound passed, a number whose magnitude is out of its range) it leaves
// to the exact pass, which reads the text again, decides and words the
// failure. Apart for the tests and the fuzz target, which hold the two to
// the same results.
#include <optional>
#include <string_view>

#include "plist/document.h"
#include "plist/plist.h"

namespace orvik::plist {

// The root of the document read from `input` (which `store`'s storage
// keeps) into `store`, or nullopt when the exact pass must decide. Throws
// std::bad_alloc. When it gave up at a number too large for a real, with no
// fault before it, `overflowAt` is where that number starts: the exact pass
// would fail there ("number out of range"), and reading a huge number again
// costs it several copies of the number.
std::optional<Value> scanJson(Store& store, std::string_view input, std::size_t* overflowAt = nullptr);

// The exact pass alone: what decodeJson returns.
Result<Document> decodeJsonExact(Input bytes);

}  // namespace orvik::plist
