#pragma once
// Where the daemon listens: its default local socket, a Unix-domain socket by
// path, or TCP host and port.
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"

namespace orvik::zun {

inline constexpr const char* kDefaultSocket = "/var/tmp/halvane/zund";

class Address {
public:
    enum class Kind { DefaultSocket, UnixPath, HostPort };

    static Address DefaultSocket();
    static Address UnixPath(std::string path);
    // A numeric IPv6 host is written in brackets in text().
    static Address HostPort(std::string host, std::string port);

    // The address a text names: nothing is the default socket, "/..." a Unix
    // socket, anything else "host:port" (a host holding colons in brackets).
    // Fails the way dialing that text fails, e.g. "dial tcp address x:
    // missing port in address".
    static Result<Address> Parse(std::string_view text);
    // A URL's host and port, or without a host its path, read as Parse does.
    static Result<Address> FromUrl(const Url& url);

    Kind kind() const { return kind_; }
    // The socket path of DefaultSocket and UnixPath.
    const std::string& path() const { return path_; }
    // Host (without brackets) and port of HostPort; the port may be a
    // service name.
    const std::string& host() const { return host_; }
    const std::string& port() const { return port_; }
    // As written: empty for the default socket, the path, or "host:port".
    const std::string& text() const { return text_; }

private:
    Address(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string path_;
    std::string host_;
    std::string port_;
    std::string text_;
};

}  // namespace orvik::zun
