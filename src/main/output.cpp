/*
 * Turns the collected results into text with the JSON or XML property-list encoder, chosen by
 * format name.
 */
#include "main/output.h"

#include "plist/plist.h"

namespace orvik::cli {

Result<std::string> renderResults(const plist::DictionaryBuilder& results, const std::string& format) {
    // A single entry loses its key here; an empty dictionary is still rendered as one.
    const plist::Document value = results.size() == 1 ? results.begin()->second : results.build();
    Result<std::string> document;
    if (format == "json") {
        document = plist::encodeJson(value);
    } else if (format == "plist") {
        document = plist::encodeXml(value);
    } else {
        return fail("invalid format: " + format);
    }
    if (!document) return fail(document.error().prefixed("illegal format: "));
    *document += '\n';
    return document;
}

}  // namespace orvik::cli
