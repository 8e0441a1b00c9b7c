#include "parameter/preprocess.h"

#include "base/io.h"
#include "base/url.h"
#include "parameter/http_get.h"
#include "parameter/source_limit.h"
#include "plist/plist.h"

namespace orvik::parameter {

// The bytes read are handed to the decoders, whose documents keep them and
// view their texts in place. A text value is a document that holds just that
// string (no storage of its own beyond it), so that many parameters cost
// what their words do.
Result<plist::Document> Preprocess(std::string_view text) {
    const auto asText = [](std::string_view t) { return plist::Document(std::string(t)); };
    if (!text.starts_with('(') || !text.ends_with(')')) return asText(text);
    const std::string_view inner = text.substr(1, text.size() - 2);
    const auto colon = inner.find(':');
    if (colon == std::string_view::npos) return asText(text);
    const std::string_view word = inner.substr(0, colon);
    const std::string_view link = inner.substr(colon + 1);

    if (word == "raw") return asText(link);
    ORVIK_TRY(std::string bytes, getLink(link, word));
    if (word == "json") return plist::decodeJson(std::move(bytes));
    if (word == "text") return plist::Document(std::move(bytes));
    if (word == "plist") return plist::decode(std::move(bytes));
    // An unknown word still reads the link (a failure counts), but the value
    // is the text as typed.
    return asText(text);
}

Result<std::string> getLink(std::string_view link, std::string_view sourceWord) {
    ORVIK_TRY(Url url, parseUrl(link));
    // The path is already percent-decoded; host, query and fragment play no
    // part, and "file:x" (no slash after the colon) leaves the path empty.
    if (url.scheme == "file") return readFile(url.path, kMaxSourceBytes);
    return httpGet(url, sourceWord == "plist");
}

}  // namespace orvik::parameter
