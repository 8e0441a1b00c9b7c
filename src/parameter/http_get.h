#pragma once
// HTTP(S) GET of a parameter link, read whole into memory.
#include <chrono>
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
// Limits: 30 s to connect (TCP and TLS), a transfer that moves less than
// 1 byte per second for 60 s is abandoned, and the whole exchange may take
// `whole` (10 minutes: a source of the largest size at well under 1 MiB/s),
// so that a server dripping a byte now and then cannot hold the run for ever.
//
// A body larger than `limit` bytes once decoded (compression undone) ends the
// transfer: "GET <url>: response body larger than 256 MiB".
inline constexpr std::chrono::milliseconds kHttpExchangeLimit = std::chrono::minutes(10);
Result<std::string> httpGet(const Url& url, bool acceptPropertyList, std::size_t limit = kMaxSourceBytes,
                            std::chrono::milliseconds whole = kHttpExchangeLimit);

}  // namespace orvik::parameter
