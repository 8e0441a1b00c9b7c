#pragma once
// HTTP(S) GET of a parameter link, read whole into memory.
#include <cstddef>
#include <string>

#include "base/result.h"
#include "base/url.h"
#include "parameter/source_limit.h"

namespace orvik::parameter {

// GET `url` with the program's identity as User-Agent and return the body of the final response, whatever its status.
// Only http and https are spoken, also on redirects (at most 10). User
// information in the URL goes out as Basic authentication, and only to the
// URL's own host. `acceptPropertyList` adds the property-list Accept header;
// otherwise the request carries no Accept header at all.
//
// Limits: 30 s to connect (TCP and TLS), and a transfer that moves less than
// 1 byte per second for 60 s is abandoned. There is no limit on the whole
// exchange, so a slow but live download may take as long as it needs.
//
// A body larger than `limit` bytes once decoded (compression undone) ends the
// transfer: "GET <url>: response body larger than 256 MiB".
Result<std::string> httpGet(const Url& url, bool acceptPropertyList, std::size_t limit = kMaxSourceBytes);

}  // namespace orvik::parameter
