#include "main/output.h"

#include "plist/plist.h"

namespace orvik::cli {

Result<void> writeResults(const plist::DictionaryBuilder& results, const std::string& format,
                          const plist::TextSink& sink) {
    const plist::Document value = results.size() == 1 ? results.begin()->second : results.build();
    if (format != "json" && format != "plist") return fail("invalid format: " + format);
    // Streamed: the text of a large reply is not held whole.
    Result<plist::TextStream> stream = format == "json" ? plist::streamJson(value) : plist::streamXml(value);
    if (!stream) return fail(stream.error().prefixed("illegal format: "));
    ORVIK_TRY_VOID(stream->writeTo(sink));
    return sink("\n");
}

Result<std::string> renderResults(const plist::DictionaryBuilder& results, const std::string& format) {
    std::string document;
    ORVIK_TRY_VOID(writeResults(results, format, [&document](std::string_view piece) -> Result<void> {
        document += piece;
        return {};
    }));
    return document;
}

}  // namespace orvik::cli
