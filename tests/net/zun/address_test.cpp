// Daemon addresses: the text forms a URL gives, read once into their parts,
// and the texts the failures and the log show.
#include "net/zun/address.h"

#include <gtest/gtest.h>

namespace orvik::zun {
namespace {

// The text alone decides the kind: empty means the default socket, a leading slash a socket path,
// and the other rows are host and port.
TEST(Address, ParseReadsEachForm) {
    struct Case {
        std::string text;
        Address::Kind kind;
        std::string path, host, port;
    };
    const Case cases[] = {
        {"", Address::Kind::DefaultSocket, kDefaultSocket, "", ""},
        {"/run/zund.sock", Address::Kind::UnixPath, "/run/zund.sock", "", ""},
        {"office.example:4000", Address::Kind::HostPort, "", "office.example", "4000"},
        {"127.0.0.1:4000", Address::Kind::HostPort, "", "127.0.0.1", "4000"},
        {"[2001:db8::5]:4000", Address::Kind::HostPort, "", "2001:db8::5", "4000"},
        {"[127.0.0.1]:4000", Address::Kind::HostPort, "", "127.0.0.1", "4000"},
        {":4000", Address::Kind::HostPort, "", "", "4000"},
        {"office:zun", Address::Kind::HostPort, "", "office", "zun"},
    };
    for (const Case& c : cases) {
        auto address = Address::Parse(c.text);
        // The accessors below dereference the result, so a failed parse has to end the test here.
        ASSERT_TRUE(address) << c.text << ": " << address.error().message;
        EXPECT_EQ(address->kind(), c.kind) << c.text;
        EXPECT_EQ(address->path(), c.path) << c.text;
        EXPECT_EQ(address->host(), c.host) << c.text;
        EXPECT_EQ(address->port(), c.port) << c.text;
        EXPECT_EQ(address->text(), c.text) << "kept as written";
    }
}

TEST(Address, ParseFailsAsDialingThatTextFails) {
    // The text is quoted unchanged before the reason, which is why "office:" yields a double
    // colon. An empty port counts as a missing one. Without brackets "2001:db8::5:4000" cannot be
    // split into host and port, and "relative/path" has no leading slash, so it is read as a host
    // without a port.
    const std::pair<std::string, std::string> cases[] = {
        {"office", "dial tcp address office: missing port in address"},
        {"office:", "dial tcp address office:: missing port in address"},
        {"2001:db8::5:4000", "dial tcp address 2001:db8::5:4000: too many colons in address"},
        {"[2001:db8::5:4000", "dial tcp address [2001:db8::5:4000: missing ']' in address"},
        {"[2001:db8::5]", "dial tcp address [2001:db8::5]: missing port in address"},
        {"[2001:db8::5]4000", "dial tcp address [2001:db8::5]4000: unexpected text after ']'"},
        {"[2001:db8::5]:", "dial tcp address [2001:db8::5]:: missing port in address"},
        {"relative/path", "dial tcp address relative/path: missing port in address"},
    };
    for (const auto& [text, failure] : cases) {
        auto address = Address::Parse(text);
        ASSERT_FALSE(address) << text;
        EXPECT_EQ(address.error().message, failure);
    }
}

// The brackets belong to the written form only. An IPv6 host goes in bare, gains them in text()
// and still comes back bare from host().
TEST(Address, HostPortWritesAnIPv6HostInBrackets) {
    EXPECT_EQ(Address::HostPort("192.0.2.7", "4000").text(), "192.0.2.7:4000");
    const Address v6 = Address::HostPort("2001:db8::5", "4000");
    EXPECT_EQ(v6.text(), "[2001:db8::5]:4000");
    EXPECT_EQ(v6.host(), "2001:db8::5");
    EXPECT_EQ(Address::DefaultSocket().text(), "");
}

TEST(Address, FromUrlTakesTheHostElseThePath) {
    // A host wins over a path, so "/ignored" is dropped. With three slashes the host is empty and
    // the path is taken; with neither, the text is empty, as for the default socket.
    const std::pair<std::string, std::string> cases[] = {
        {"zun://office.example:4000", "office.example:4000"},
        {"zun://[::1]:4000/ignored", "[::1]:4000"},
        {"zun:///run/zund.sock", "/run/zund.sock"},
        {"/run/zund.sock", "/run/zund.sock"},
        {"zun://", ""},
    };
    for (const auto& [text, shown] : cases) {
        auto url = parseUrl(text);
        ASSERT_TRUE(url) << text;
        auto address = Address::FromUrl(*url);
        ASSERT_TRUE(address) << text << ": " << address.error().message;
        EXPECT_EQ(address->text(), shown) << text;
    }
}

}  // namespace
}  // namespace orvik::zun
