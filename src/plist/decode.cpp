#include "plist/number.h"
#include "plist/plist.h"
#include "plist/xml_internal.h"

namespace orvik::plist {
namespace {

// Input that plainly means to be XML reports its XML failure rather than
// the text form's.
bool looksLikeXml(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    bytes = number::trim(bytes);
    return bytes.starts_with("<?xml") || bytes.starts_with("<!DOCTYPE") || bytes.starts_with("<plist");
}

}  // namespace

Result<Value> decode(std::string_view bytes, Format* format) {
    if (bytes.starts_with("bplist")) {
        if (format != nullptr) *format = Format::Binary;
        return decodeBinary(bytes);
    }
    bool found = false;
    auto xml = decodeXmlDocument(bytes, found);
    if (found || looksLikeXml(bytes)) {
        if (format != nullptr) *format = Format::Xml;
        return xml;
    }
    if (format != nullptr) *format = Format::Text;
    return decodeText(bytes);
}

}  // namespace orvik::plist
