#include <cstring>

#include "base/ascii.h"

#include "plist/decode_internal.h"
#include "plist/plist.h"

namespace orvik::plist {
namespace {

// Input that plainly means to be XML reports its XML failure rather than
// the text form's.
bool looksLikeXml(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    bytes = ascii::trimmed(bytes);
    return bytes.starts_with("<?xml") || bytes.starts_with("<!DOCTYPE") || bytes.starts_with("<plist");
}

}  // namespace

std::string_view Input::moveInto(Storage& storage, Use use) {
    if (shared_ != nullptr && use == Use::Read) {
        storage.shared = shared_;
        return view_;
    }
    if (!moved_) {
        // Copied into the arena, whose large chunks take few page faults.
        if (view_.empty()) return {};
        char* copy = storage.arena.allocateArray<char>(view_.size());
        std::memcpy(copy, view_.data(), view_.size());
        return {copy, view_.size()};
    }
    storage.input = std::move(owned_);
    return std::string_view(storage.input).substr(offset_, size_);
}

Result<Document> decode(Input bytes, Format* format) {
    return guardMemory([&]() -> Result<Document> {
        auto storage = std::make_shared<Storage>();
        const std::string_view pristine = bytes.view();
        const bool xmlLike = looksLikeXml(pristine);
        // The XML reader parses in place and so alters the bytes: a document
        // that may yet be read in the text form is kept as it was.
        std::string copy;
        const bool binary = pristine.starts_with("bplist");
        if (!xmlLike && !binary) copy.assign(pristine);
        const std::string_view view = bytes.moveInto(*storage, binary ? Input::Use::Read : Input::Use::WriteInPlace);
        if (binary) {
            if (format != nullptr) *format = Format::Binary;
            return decodeBinaryDocument(std::move(storage), view);
        }
        bool found = false;
        auto xml = decodeXmlDocument(storage, view, found);
        if (found || xmlLike) {
            if (format != nullptr) *format = Format::Xml;
            return xml;
        }
        if (format != nullptr) *format = Format::Text;
        if (copy.empty()) return decodeTextDocument(std::move(storage), view);
        storage.reset();  // the bytes the XML reader may have altered, no longer needed
        auto fresh = std::make_shared<Storage>();
        const std::string_view original = Input(std::move(copy)).moveInto(*fresh, Input::Use::Read);
        return decodeTextDocument(std::move(fresh), original);
    });
}

}  // namespace orvik::plist
