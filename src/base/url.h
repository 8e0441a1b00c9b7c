#pragma once
// A URL parser in the manner the command line and parameter links need:
// scheme lowered, user information percent-decoded, host with optional port,
// path percent-decoded.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvik {

struct Url {
    std::string scheme;                   // lower case; empty for a bare path
    std::string opaque;                   // "x.json" in "file:x.json" (no "/" after the colon)
    std::optional<std::string> username;  // decoded; absent without user information
    std::optional<std::string> password;  // decoded; present only with a ':' part
    std::string host;                     // host part as written, port included ("[::1]:4000")
    std::string path;                     // decoded
    std::string rawPath;                  // as written, when it differs from the encoded form of path
    std::string rawQuery;                 // without '?'
    std::string fragment;                 // decoded, without '#'
    bool omitHost = false;                // "file:/x": a path right after the scheme, no "//"
    bool forceQuery = false;              // a '?' with nothing after it

    std::string hostname() const;  // host without port and brackets
    std::string port() const;      // port text, or empty
    std::string toString() const;  // written back from the parsed form
};

// Fails with a message naming the problem, e.g. `parse "%zz": invalid URL escape "%zz"`.
Result<Url> parseUrl(std::string_view text);

// A URL whose host is all that is used of it (a daemon's): parseUrl, and a
// rest holding an '@' after a ':' is refused as user information whose
// password was written with '/', '?' or '#' unescaped, so that no piece of
// the password is taken for the host (and shown as the address dialled).
Result<Url> parseHostUrl(std::string_view text);

// Percent-decoding of a path or user-information component.
Result<std::string> percentDecode(std::string_view text);

}  // namespace orvik
