#pragma once
// The XML reader's entry point used by decode(): `found` tells a document
// without a property list (so another form may be tried) from a broken one.
#include <string_view>

#include "base/result.h"
#include "plist/value.h"

namespace orvik::plist {

Result<Value> decodeXmlDocument(std::string_view bytes, bool& found);

}  // namespace orvik::plist
