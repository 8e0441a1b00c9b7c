#include "base/url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvik {
namespace {

using ::testing::HasSubstr;

struct ParseCase {
    std::string text;
    std::string scheme, opaque;
    std::optional<std::string> username, password;
    std::string host, path, rawQuery, fragment;
    std::string written;  // toString of the parsed form
};

TEST(Url, ParsesComponents) {
    const std::optional<std::string> no;
    const ParseCase cases[] = {
        {"zun://host:4000", "zun", "", no, no, "host:4000", "", "", "", "zun://host:4000"},
        {"ZUN://Host", "zun", "", no, no, "Host", "", "", "", "zun://Host"},
        {"zun:", "zun", "", no, no, "", "", "", "", "zun:"},
        {"file:x.json", "file", "x.json", no, no, "", "", "", "", "file:x.json"},
        {"file:/tmp/x", "file", "", no, no, "", "/tmp/x", "", "", "file:/tmp/x"},
        {"file:///tmp/a%20b.json", "file", "", no, no, "", "/tmp/a b.json", "", "", "file:///tmp/a%20b.json"},
        {"file://localhost/tmp/x?q=1#frag", "file", "", no, no, "localhost", "/tmp/x", "q=1", "frag",
         "file://localhost/tmp/x?q=1#frag"},
        {"http://u%40x:p%3Aw@h/p", "http", "", "u@x", "p:w", "h", "/p", "", "", "http://u%40x:p%3Aw@h/p"},
        {"http://user:@h/", "http", "", "user", "", "h", "/", "", "", "http://user:@h/"},
        {"http://user@h/", "http", "", "user", no, "h", "/", "", "", "http://user@h/"},
        {"https://[::1]:8443/a", "https", "", no, no, "[::1]:8443", "/a", "", "", "https://[::1]:8443/a"},
        {"/tmp/x", "", "", no, no, "", "/tmp/x", "", "", "/tmp/x"},
        {"relative/p", "", "", no, no, "", "relative/p", "", "", "relative/p"},
        {"./a:b/c", "", "", no, no, "", "./a:b/c", "", "", "./a:b/c"},
        {"dnssd://x%C3%A9./", "dnssd", "", no, no, "x\xC3\xA9.", "/", "", "", "dnssd://x%C3%A9./"},
        {"http://h/a%2Fb", "http", "", no, no, "h", "/a/b", "", "", "http://h/a%2Fb"},
        {"http://h/a b", "http", "", no, no, "h", "/a b", "", "", "http://h/a%20b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = parseUrl(c.text);
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->opaque, c.opaque);
        EXPECT_EQ(url->username, c.username);
        EXPECT_EQ(url->password, c.password);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->rawQuery, c.rawQuery);
        EXPECT_EQ(url->fragment, c.fragment);
        EXPECT_EQ(url->toString(), c.written);
    }
}

TEST(Url, HostnameAndPort) {
    const struct {
        std::string text, hostname, port;
    } cases[] = {
        {"zun://host:4000", "host", "4000"}, {"zun://host", "host", ""},  {"zun://[fe80::1]:4000", "fe80::1", "4000"},
        {"zun://[::1]", "::1", ""},          {"zun://host:", "host", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = parseUrl(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->hostname(), c.hostname);
        EXPECT_EQ(url->port(), c.port);
    }
}

TEST(Url, RejectsMalformedText) {
    const struct {
        std::string text, message;
    } cases[] = {
        {"%zz", R"(parse "%zz": invalid URL escape "%zz")"},
        {"file:///a%4", R"(parse "file:///a%4": invalid URL escape "%4")"},
        {"http://h/\x01", R"(parse "http://h/\x01": net/url: invalid control character in URL)"},
        {"http://h\x7f", R"(parse "http://h\x7f": net/url: invalid control character in URL)"},
        {":x", R"(parse ":x": missing protocol scheme)"},
        {"a b:c", R"(parse "a b:c": first path segment in URL cannot contain colon)"},
        {"zun://host:port", R"(parse "zun://host:port": invalid port ":port" after host)"},
        {"zun://[::1", R"(parse "zun://[::1": missing ']' in host)"},
        {"zun://a%20b", R"(parse "zun://a%20b": invalid URL escape "%20")"},
        {"zun://a b", R"(parse "zun://a b": invalid character " " in host name)"},
        {"zun://u{@h", R"(parse "zun://u{@h": net/url: invalid userinfo)"},
        {"zun://u%zz@h", R"(parse "zun://u%zz@h": invalid URL escape "%zz")"},
        {"http://h/#%g0", R"(parse "http://h/#%g0": invalid URL escape "%g0")"},
        // A password never shows, whatever part of the text is wrong.
        {"zun://demo:S3cretPass@host:99x", R"(parse "zun://demo:xxxxx@host:99x": invalid port ":99x" after host)"},
        {"https://bob:pw@h:8x/", R"(parse "https://bob:xxxxx@h:8x/": invalid port ":8x" after host)"},
        {"zun://u:p%zzw@h", R"(parse "zun://u:xxxxx@h": invalid URL escape in password)"},
        {"zun://u:p{w@h", R"(parse "zun://u:xxxxx@h": net/url: invalid userinfo)"},
        {"http://u:p\x01w@h", R"(parse "http://u:xxxxx@h": net/url: invalid control character in URL)"},
        {"http://u:p:w@h/#%g0", R"(parse "http://u:xxxxx@h/#%g0": invalid URL escape "%g0")"},
        {"//u:pw@h:x/p", R"(parse "//u:xxxxx@h:x/p": invalid port ":x" after host)"},
        // A password holding '/', '?' or '#' unescaped ends the authority
        // early; it is masked all the same, and no piece of it is quoted.
        {"zun://alice:Tr0ub4dor/9@daemon.example:4000",
         R"(parse "zun://alice:xxxxx@daemon.example:4000": net/url: invalid userinfo)"},
        {"zun://alice:Tr0ub4dor?9@daemon.example:4000",
         R"(parse "zun://alice:xxxxx@daemon.example:4000": net/url: invalid userinfo)"},
        {"zun://alice:Tr0ub4dor#9@daemon.example:4000",
         R"(parse "zun://alice:xxxxx@daemon.example:4000": net/url: invalid userinfo)"},
        {"http://u:p%zz/w@h", R"(parse "http://u:xxxxx@h": net/url: invalid userinfo)"},
    };
    for (const auto& c : cases) {
        auto url = parseUrl(c.text);
        ASSERT_FALSE(url) << c.text;
        EXPECT_EQ(url.error().message, c.message);
    }
}

// Of a daemon's URL only the host is used: a rest holding '@' after a ':'
// is a password left unescaped, refused before a piece of it is dialled.
TEST(Url, HostUrlRefusesAPasswordTakenForTheHost) {
    const struct {
        const char* text;
        const char* message;  // empty: read as parseUrl reads it
    } cases[] = {
        {"zun://alice:Tr0ub4dor:9/x@daemon.example:4000",
         R"(parse "zun://alice:xxxxx@daemon.example:4000": net/url: invalid userinfo)"},
        {"zun://alice:1234/5@daemon.example:4000",
         R"(parse "zun://alice:xxxxx@daemon.example:4000": net/url: invalid userinfo)"},
        {"zun://h:1/a@b", R"(parse "zun://h:xxxxx@b": net/url: invalid userinfo)"},
        {"zun://h:1", ""},
        {"zun://u:p@h:1/x@y", ""},
        {"zun:///tmp/a:b@c", ""},
        {"/tmp/a:b@c", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = parseHostUrl(c.text);
        if (*c.message != 0) {
            ASSERT_FALSE(url);
            EXPECT_EQ(url.error().message, c.message);
        } else {
            ASSERT_TRUE(url) << url.error().message;
            EXPECT_EQ(url->toString(), parseUrl(c.text)->toString());
        }
    }
}

TEST(Url, FailuresQuoteABoundedExcerpt) {
    const std::string text = "zun://host:" + std::string(100000, 'p');
    auto url = parseUrl(text);
    ASSERT_FALSE(url);
    EXPECT_LT(url.error().message.size(), 1000u);
    EXPECT_TRUE(url.error().message.starts_with("parse \"zun://host:ppp")) << url.error().message.substr(0, 80);
}

TEST(Url, WrittenFormReadsBackTheSame) {
    for (const char* text :
         {"http://us%20er:p%40ss@127.0.0.1:8080/a%3Fb/c d?x=1&y=%20#f g", "https://[::1]/", "file:/x%25y", "zun://h"}) {
        SCOPED_TRACE(text);
        auto first = parseUrl(text);
        ASSERT_TRUE(first);
        auto second = parseUrl(first->toString());
        ASSERT_TRUE(second) << second.error().message;
        EXPECT_EQ(second->toString(), first->toString());
        EXPECT_EQ(second->username, first->username);
        EXPECT_EQ(second->password, first->password);
        EXPECT_EQ(second->path, first->path);
        EXPECT_EQ(second->fragment, first->fragment);
    }
}

TEST(Url, PathWithColonIsNotWrittenAsScheme) {
    Url url;
    url.path = "a:b/c";
    EXPECT_EQ(url.toString(), "./a:b/c");
}

TEST(Url, PercentDecode) {
    EXPECT_EQ(percentDecode("a%2Fb%20c+d").value(), "a/b c+d");
    EXPECT_THAT(percentDecode("bad%x").error().message, HasSubstr("invalid URL escape"));
}

}  // namespace
}  // namespace orvik
