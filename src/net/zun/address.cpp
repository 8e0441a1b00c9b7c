#include "net/zun/address.h"

#include <utility>

namespace orvik::zun {

namespace {

// host:port, with the host in brackets when it holds colons. Fails with
// "address TEXT: reason".
Result<std::pair<std::string, std::string>> splitHostPort(std::string_view address) {
    const auto failure = [&](std::string_view reason) {
        return fail("address " + std::string(address) + ": " + std::string(reason));
    };
    std::string_view host;
    std::string_view rest;
    // front() needs a non-empty text, which Parse ensures by handling the empty one first. For
    // "[::1]:4000" the host becomes ::1 and the rest 4000.
    if (address.front() == '[') {
        const auto close = address.find(']');
        if (close == std::string_view::npos) return failure("missing ']' in address");
        host = address.substr(1, close - 1);
        rest = address.substr(close + 1);
        if (rest.empty()) return failure("missing port in address");
        if (rest.front() != ':') return failure("unexpected text after ']'");
        rest.remove_prefix(1);
    } else {
        const auto colon = address.rfind(':');
        if (colon == std::string_view::npos) return failure("missing port in address");
        host = address.substr(0, colon);
        // The split is at the last colon, so ::1:80 leaves host ::1, which is refused; such a host
        // needs brackets.
        if (host.find(':') != std::string_view::npos) return failure("too many colons in address");
        rest = address.substr(colon + 1);
    }
    if (rest.empty()) return failure("missing port in address");
    return std::make_pair(std::string(host), std::string(rest));
}

}  // namespace

Address Address::DefaultSocket() {
    Address out(Kind::DefaultSocket, "");
    out.path_ = kDefaultSocket;
    return out;
}

Address Address::UnixPath(std::string path) {
    Address out(Kind::UnixPath, path);
    out.path_ = std::move(path);
    return out;
}

Address Address::HostPort(std::string host, std::string port) {
    const bool bracketed = host.find(':') != std::string::npos;
    // The text is built before host and port are moved from: ::1 and 4000 give "[::1]:4000".
    Address out(Kind::HostPort, (bracketed ? "[" + host + "]" : host) + ":" + port);
    out.host_ = std::move(host);
    out.port_ = std::move(port);
    return out;
}

Result<Address> Address::Parse(std::string_view text) {
    if (text.empty()) return DefaultSocket();
    if (text.front() == '/') return UnixPath(std::string(text));
    auto parts = splitHostPort(text);
    if (!parts) return fail(parts.error().prefixed("dial tcp "));
    // Kept as written: "[127.0.0.1]:4000" stays so in texts.
    Address out(Kind::HostPort, std::string(text));
    out.host_ = std::move(parts->first);
    out.port_ = std::move(parts->second);
    return out;
}

Result<Address> Address::FromUrl(const Url& url) { return Parse(url.host.empty() ? url.path : url.host); }

}  // namespace orvik::zun
