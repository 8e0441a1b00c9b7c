#pragma once
// The readers' entry points used by decode(), which tries them in turn on
// the same stored input. For the XML reader, `found` tells a document
// without a property list (so another form may be tried) from a broken one.
#include <memory>
#include <string_view>

#include "base/result.h"
#include "plist/document.h"

namespace orvik::plist {

Result<Document> decodeBinaryDocument(std::shared_ptr<Storage> storage, std::string_view bytes);
Result<Document> decodeXmlDocument(std::shared_ptr<Storage> storage, std::string_view bytes, bool& found);
Result<Document> decodeTextDocument(std::shared_ptr<Storage> storage, std::string_view bytes);

}  // namespace orvik::plist
