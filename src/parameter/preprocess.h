#pragma once
// Structured parameter values: "(word:link)" read from a file or HTTP(S).
#include <string>
#include <string_view>

#include "base/result.h"
#include "plist/document.h"

namespace orvik::parameter {

// Plain texts come back unchanged as text; "(raw:x)", "(json:link)",
// "(text:link)" and "(plist:link)" are read and decoded.
Result<plist::Document> Preprocess(std::string_view text);

// The whole content behind a link: file: URLs read from disk, everything else
// fetched with HTTP GET. The source word only decides the Accept header.
// Content beyond kMaxSourceBytes fails ("read <path>: larger than 256 MiB",
// "GET <url>: response body larger than 256 MiB").
Result<std::string> getLink(std::string_view link, std::string_view sourceWord);

}  // namespace orvik::parameter
