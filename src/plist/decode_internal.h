#pragma once
// The readers' entry points used by decode(), which tries them in turn on
// the same stored input. For the XML reader, `found` tells a document
// without a property list (so another form may be tried) from a broken one.
//
// Running out of memory is guarded in one place: each public decoder
// (plist.h) runs its whole work, from taking in the bytes to the finished
// document, under guardMemory. The functions here may throw std::bad_alloc.
#include <memory>
#include <string_view>

#include "base/memory_guard.h"
#include "base/result.h"
#include "plist/document.h"
#include "plist/plist.h"

namespace orvik::plist {

Result<Document> decodeBinaryDocument(std::shared_ptr<Storage> storage, std::string_view bytes);
Result<Document> decodeXmlDocument(std::shared_ptr<Storage> storage, std::string_view bytes, bool& found);
Result<Document> decodeTextDocument(std::shared_ptr<Storage> storage, std::string_view bytes);

// The document whose top value `read(store)` gives, its values kept in
// `storage`.
template <class Read>
Result<Document> readDocument(std::shared_ptr<Storage> storage, Read&& read) {
    Store store(*storage);
    ORVIK_TRY(auto root, read(store));
    return Document(root, std::move(storage));
}

// A reader's entry point for bytes that are only read: kept by (moved into
// or shared with) the document, or copied into it when lent.
inline Result<Document> decodeReadOnly(Input bytes,
                                       Result<Document> (*decodeDocument)(std::shared_ptr<Storage>, std::string_view)) {
    return guardMemory([&]() -> Result<Document> {
        auto storage = std::make_shared<Storage>();
        const std::string_view view = bytes.moveInto(*storage, Input::Use::Read);
        return decodeDocument(std::move(storage), view);
    });
}

}  // namespace orvik::plist
