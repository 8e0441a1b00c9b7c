#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "local_http_server.h"
#include "parameter/preprocess.h"
#include "plist/value.h"

namespace orvik::parameter {
namespace {

using orvik::testing::headerValue;
using orvik::testing::LocalHttpServer;
using orvik::testing::requestPath;
using plist::Document;
using plist::Value;

// /json, /plist: documents; /missing: an HTML error page; /hop/N: redirects
// N times before landing on /json; /away: redirects to the same server under
// another host name; /ftp: redirects to an ftp: URL.
std::string route(const LocalHttpServer& server, const std::string& head) {
    const std::string path = requestPath(head);
    if (path == "/json") return LocalHttpServer::respond("200 OK", R"({"a": [1, "b"]})");
    if (path == "/plist") {
        return LocalHttpServer::respond("200 OK", "<plist version=\"1.0\"><integer>7</integer></plist>");
    }
    if (path == "/missing") {
        return LocalHttpServer::respond("404 Not Found", "<html><body>nothing here</body></html>",
                                        "Content-Type: text/html\r\n");
    }
    if (path.starts_with("/hop/")) {
        const int left = std::stoi(path.substr(5));
        const std::string next = left > 1 ? "/hop/" + std::to_string(left - 1) : "/json";
        return LocalHttpServer::respond("302 Found", "", "Location: " + next + "\r\n");
    }
    if (path == "/away") {
        return LocalHttpServer::respond("302 Found", "", "Location: " + server.url("/json", "localhost") + "\r\n");
    }
    if (path == "/ftp") return LocalHttpServer::respond("302 Found", "", "Location: ftp://127.0.0.1/x\r\n");
    return LocalHttpServer::respond("500 Internal Server Error", "unexpected " + path);
}

class PreprocessHttp : public ::testing::Test {
protected:
    LocalHttpServer server{[this](const std::string& head) { return route(server, head); }};
};

TEST_F(PreprocessHttp, SourcesOverHttp) {
    struct Case {
        std::string text;
        Document expected;
    };
    const std::vector<Case> cases = {
        {"(json:" + server.url("/json") + ")",
         Value(plist::Dictionary{{"a", Value(plist::Array{Value(1.0), Value("b")})}})},
        {"(plist:" + server.url("/plist") + ")", Value(std::uint64_t{7})},
        // The body of an error response is the result, whatever the status.
        {"(text:" + server.url("/missing") + ")", Value("<html><body>nothing here</body></html>")},
        {"(other:" + server.url("/json") + ")", Document("(other:" + server.url("/json") + ")")},
        {"(json:" + server.url("/hop/10") + ")",
         Value(plist::Dictionary{{"a", Value(plist::Array{Value(1.0), Value("b")})}})},
    };
    for (const Case& c : cases) {
        const Result<Document> value = Preprocess(c.text);
        ASSERT_TRUE(value) << c.text << ": " << value.error().message;
        EXPECT_EQ(*value, c.expected) << c.text;
    }
}

TEST_F(PreprocessHttp, HeadersPerSourceWord) {
    ASSERT_TRUE(Preprocess("(plist:" + server.url("/plist") + ")"));
    ASSERT_TRUE(Preprocess("(json:" + server.url("/json") + ")"));
    ASSERT_TRUE(Preprocess("(text:" + server.url("/json") + ")"));
    const std::vector<std::string> heads = server.heads();
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_TRUE(heads[0].starts_with("GET /plist HTTP/1.1\r\n")) << heads[0];
    EXPECT_EQ(headerValue(heads[0], "Accept"), "application/xml, application/x-plist");
    for (const std::string& head : heads) {
        EXPECT_EQ(headerValue(head, "User-Agent"), "halvane.orvik/5.10.0") << head;
        EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
        EXPECT_EQ(head.find("Cookie"), std::string::npos) << head;
    }
    for (std::size_t i = 1; i < heads.size(); ++i) {
        EXPECT_EQ(heads[i].find("\r\nAccept:"), std::string::npos) << heads[i];
    }
}

TEST_F(PreprocessHttp, BasicAuthenticationStaysWithItsHost) {
    // "user:pa ss" with an escaped space and colon in the password.
    const std::string credentials = "user:pa%20s%3As@";
    const std::string same = "http://" + credentials + "127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(Preprocess("(json:" + same + "/hop/1)"));
    ASSERT_TRUE(Preprocess("(json:" + same + "/away)"));
    const std::vector<std::string> heads = server.heads();
    ASSERT_EQ(heads.size(), 4u);
    const std::string expected = "Basic dXNlcjpwYSBzOnM=";  // base64("user:pa s:s")
    EXPECT_EQ(headerValue(heads[0], "Authorization"), expected);
    EXPECT_EQ(headerValue(heads[1], "Authorization"), expected);  // same host after a redirect
    EXPECT_EQ(headerValue(heads[2], "Authorization"), expected);
    EXPECT_TRUE(headerValue(heads[3], "Host").starts_with("localhost:")) << heads[3];
    EXPECT_EQ(headerValue(heads[3], "Authorization"), "") << heads[3];
}

TEST_F(PreprocessHttp, Failures) {
    struct Case {
        std::string text;
        std::string contains;
    };
    const std::vector<Case> cases = {
        {"(json:" + server.url("/hop/11") + ")", "stopped after 10 redirects"},
        {"(json:" + server.url("/ftp") + ")", "unsupported protocol scheme"},
        {"(json:" + server.url("/missing") + ")", ""},  // an HTML page is no JSON
        {"(json:http://user:secret@127.0.0.1:1/x)", "GET \"http://user:xxxxx@127.0.0.1:1/x\": "},
        {"(text:http:///x)", "no host"},
    };
    for (const Case& c : cases) {
        const Result<Document> value = Preprocess(c.text);
        ASSERT_FALSE(value) << c.text;
        EXPECT_NE(value.error().message.find(c.contains), std::string::npos) << c.text << ": " << value.error().message;
        EXPECT_EQ(value.error().message.find("secret"), std::string::npos) << value.error().message;
    }
}

// libcurl takes its proxy from the environment, as the manual page says:
// http_proxy (only in lower case) and no_proxy.
TEST(PreprocessHttpProxy, ProxyVariablesOfTheEnvironment) {
    // The variables as the test found them, put back at the end.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        ::unsetenv(name);
    }
    LocalHttpServer proxy([](const std::string&) { return LocalHttpServer::respond("200 OK", "via proxy"); });
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    const std::string source = "(text:http://example.invalid/events)";
    struct Case {
        const char* variable;
        const char* noProxy;
        bool proxied;
    };
    for (const Case& c : {Case{"http_proxy", nullptr, true}, Case{"http_proxy", "example.invalid", false},
                          Case{"HTTP_PROXY", nullptr, false}}) {
        ::setenv(c.variable, address.c_str(), 1);
        if (c.noProxy) ::setenv("no_proxy", c.noProxy, 1);
        const std::size_t before = proxy.heads().size();
        const Result<Document> value = Preprocess(source);
        ::unsetenv(c.variable);
        ::unsetenv("no_proxy");
        if (c.proxied) {
            ASSERT_TRUE(value) << c.variable << ": " << value.error().message;
            EXPECT_EQ(value->get<std::string_view>().value_or(""), "via proxy");
            ASSERT_EQ(proxy.heads().size(), before + 1);
            EXPECT_TRUE(proxy.heads().back().starts_with("GET http://example.invalid/events ")) << proxy.heads().back();
        } else {
            EXPECT_FALSE(value) << c.variable << (c.noProxy ? " with no_proxy" : "");
            EXPECT_EQ(proxy.heads().size(), before) << c.variable;
        }
    }
    for (const Saved& variable : saved) {
        if (variable.value) ::setenv(variable.name, variable.value->c_str(), 1);
    }
}

}  // namespace
}  // namespace orvik::parameter
