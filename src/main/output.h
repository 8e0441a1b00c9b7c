#pragma once
// The results of the exchange as the document printed on standard output.
#include <string>

#include "base/result.h"
#include "plist/document.h"
#include "plist/plist.h"

namespace orvik::cli {

// One stored entry prints alone, otherwise the whole dictionary. Fails with
// "invalid format: %s" for a format other than "json" or "plist" and with
// "illegal format: %s" when the value cannot be encoded. The document ends
// with one line feed.
Result<std::string> renderResults(const plist::DictionaryBuilder& results, const std::string& format);
// The same document handed to `sink` in pieces as it is made, once it is
// known to encode (nothing reaches the sink otherwise), so that the text of
// a large reply is not held whole; only the sink's failure stops it then.
Result<void> writeResults(const plist::DictionaryBuilder& results, const std::string& format,
                          const plist::TextSink& sink);

}  // namespace orvik::cli
