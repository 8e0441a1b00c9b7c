#pragma once
// The two passes of the JSON reader. The fast one, which decodeJson runs,
// reads a JSON text straight into the document, scanning texts in blocks
// of bytes, and words each failure where it stops as the exact one (on
// nlohmann-json's parser) words it. The exact one is the reference: only
// the tests and the fuzz target run it, holding the two to the same
// documents and the same failure texts.
#include <string_view>

#include "base/result.h"
#include "plist/document.h"
#include "plist/plist.h"

namespace orvik::plist {

// The root of the document read from `input` (which `store`'s storage
// keeps) into `store`, or the failure. Throws std::bad_alloc.
Result<Value> scanJson(Store& store, std::string_view input);

// The exact pass alone.
Result<Document> decodeJsonExact(Input bytes);

}  // namespace orvik::plist
