#pragma once
// The results of the exchange as the document printed on standard output.
#include <string>

#include "base/result.h"
#include "plist/document.h"

namespace orvik::cli {

// One stored entry prints alone, otherwise the whole dictionary. Fails with
// "invalid format: %s" for a format other than "json" or "plist" and with
// "illegal format: %s" when the value cannot be encoded. The document ends
// with one line feed.
Result<std::string> renderResults(const plist::DictionaryBuilder& results, const std::string& format);

}  // namespace orvik::cli
