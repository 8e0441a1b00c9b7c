#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/modes.h"

namespace orvik::cli {
namespace {

using plist::Dictionary;
using plist::Value;

api::Request request(std::string name, Dictionary parameters = {}) {
    return api::Request{std::move(name), std::move(parameters)};
}

TEST(RequestNotation, WordsBecomeRequests) {
    struct Case {
        std::vector<std::string> words;
        std::vector<api::Request> requests;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"build.version", "build.revision"}, {request("build.version"), request("build.revision")}},
        {{"scheduler.setenabled", "enabled:boolean=true"},
         {request("scheduler.setenabled", {{"enabled", Value(true)}})}},
        {{"a", "k=a=b", "e=", "=v"}, {request("a", {{"k", Value("a=b")}, {"e", Value("")}, {"", Value("v")}})}},
        // Same name twice: two requests, each with its own parameters; the same
        // parameter name on different requests is fine.
        {{"a", "k=1", "a", "k=2"}, {request("a", {{"k", Value("1")}}), request("a", {{"k", Value("2")}})}},
        // After the first request word, dashes mean nothing special.
        {{"a", "-verbose", "-k=v"}, {request("a"), request("-verbose", {{"-k", Value("v")}})}},
        {{""}, {request("")}},
        // The source is read first, then the value converted to the key's type.
        {{"a", "n:integer=(raw:0x10)", "s=(raw:k=v)"},
         {request("a", {{"n", Value(std::int64_t{16})}, {"s", Value("k=v")}})}},
    };
    for (const Case& c : cases) {
        const Result<std::vector<api::Request>> requests = requestsFromArguments(c.words);
        ASSERT_TRUE(requests) << requests.error().message;
        EXPECT_EQ(*requests, c.requests);
        for (const api::Request& r : *requests) EXPECT_TRUE(r.Parameters.has_value());
    }
}

TEST(RequestNotation, Failures) {
    struct Case {
        std::vector<std::string> words;
        std::string message;  // whole text, or a prefix when it ends in ": "
    };
    const std::vector<Case> cases = {
        {{"k=v", "a"}, "illegal parameter without request: k=v"},
        {{"=", "a"}, "illegal parameter without request: ="},
        {{"a", "k=1", "k=2"}, "illegal duplicate parameter: k=2"},
        {{"a", "count:integer=1", "count=2"}, "illegal duplicate parameter: count=2"},
        {{"a", "count=1", "count:integer=2"}, "illegal duplicate parameter: count:integer=2"},
        // The duplicate is refused before its source would be read.
        {{"a", "k=1", "k=(json:file:///nonexistent/orvik/x.json)"},
         "illegal duplicate parameter: k=(json:file:///nonexistent/orvik/x.json)"},
        {{"a", "k=(json:file:///nonexistent/orvik/x.json)"}, "invalid parameter: "},
        {{"a", "n:integer=abc"}, "invalid coercion: "},
        {{"a", "n:nosuchtype=1"}, "invalid coercion: "},
    };
    for (const Case& c : cases) {
        const Result<std::vector<api::Request>> requests = requestsFromArguments(c.words);
        ASSERT_FALSE(requests) << c.message;
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(requests.error().message.starts_with(c.message)) << requests.error().message;
            EXPECT_GT(requests.error().message.size(), c.message.size());
        } else {
            EXPECT_EQ(requests.error().message, c.message);
        }
    }
}

// A word of any length is quoted as a bounded excerpt, as every other
// failure quotes what it refuses.
TEST(RequestNotation, FailuresQuoteABoundedExcerptOfTheWord) {
    const std::string big(100000, 'v');
    const std::vector<std::vector<std::string>> cases = {
        {"k=" + big, "a"},
        {"a", "k=1", "k=" + big},
        {"a", "k:" + big + "=1"},
        {"a", "k=(json:file:///%zz" + big + ")"},
    };
    for (const auto& words : cases) {
        const Result<std::vector<api::Request>> requests = requestsFromArguments(words);
        ASSERT_FALSE(requests);
        EXPECT_LT(requests.error().message.size(), 600u) << requests.error().message.substr(0, 80);
        EXPECT_NE(requests.error().message.find("..."), std::string::npos) << requests.error().message.substr(0, 80);
    }
}

}  // namespace
}  // namespace orvik::cli
