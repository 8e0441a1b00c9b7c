#pragma once
// The readers' entry points used by decode(), which tries them in turn on
// the same stored input. For the XML reader, `found` tells a document
// without a property list (so another form may be tried) from a broken one.
#include <memory>
#include <string_view>

#include "base/result.h"
#include "plist/document.h"
#include "plist/memory_guard.h"
#include "plist/plist.h"

namespace orvik::plist {

Result<Document> decodeBinaryDocument(std::shared_ptr<Storage> storage, std::string_view bytes);
Result<Document> decodeXmlDocument(std::shared_ptr<Storage> storage, std::string_view bytes, bool& found);
Result<Document> decodeTextDocument(std::shared_ptr<Storage> storage, std::string_view bytes);

// The document whose top value `read(store)` gives, its values kept in
// `storage`; running out of memory is a failure.
template <class Read>
Result<Document> readDocument(std::shared_ptr<Storage> storage, Read&& read) {
    return guardMemory([&]() -> Result<Document> {
        Store store(*storage);
        ORVIK_TRY(auto root, read(store));
        return Document(root, std::move(storage));
    });
}

// A reader's entry point for bytes that are only read: kept by (moved into
// or shared with) the document, or copied into it when lent.
inline Result<Document> decodeReadOnly(Input bytes,
                                       Result<Document> (*decodeDocument)(std::shared_ptr<Storage>, std::string_view)) {
    auto storage = std::make_shared<Storage>();
    const std::string_view view = bytes.moveInto(*storage, Input::Use::Read);
    return decodeDocument(std::move(storage), view);
}

}  // namespace orvik::plist
