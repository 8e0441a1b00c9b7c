/*
 * Tests how a property-list document becomes a response and how status codes are named. Two tables
 * drive NewResponse, one with status values it must convert to a 32-bit code and one with contents
 * it must refuse with a certain message. The remaining tests check that the optional parts arrive
 * unchanged and that codes without a name share one fallback.
 */
#include <gtest/gtest.h>

#include "api/response.h"

namespace orvik::api {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// Wraps a status as the sole entry of a dictionary, so a case built with it can fail or pass only
// through that value.
plist::Document contents(const Value& status) { return Dictionary{{"status", status}}; }

// Integers and texts differ on overflow: the integer 0x100000005 keeps its low 32 bits and gives
// 5, while the text "4294967296" is refused in the next test. Text may carry a base prefix, so
// "0o17" is 15.
TEST(NewResponse, ConvertsStatusValues) {
    struct Case {
        const char* what;
        Value status;
        std::int32_t code;
    };
    const Case cases[] = {
        {"unsigned zero", Value(std::uint64_t{0}), 0},
        {"signed -500", Value(std::int64_t{-500}), -500},
        {"low 32 bits kept", Value(std::uint64_t{0x1'0000'0005}), 5},
        {"hex text", Value("0x0"), 0},
        {"negative text", Value("-500"), -500},
        {"underscore between digits", Value("1_000"), 1000},
        {"octal text", Value("0o17"), 15},
        {"binary text", Value("0b101"), 5},
        {"real truncated toward zero", Value(-500.7), -500},
        {"32-bit real", Value(2.9f), 2},
        {"true", Value(true), 1},
        {"false", Value(false), 0},
    };
    for (const Case& c : cases) {
        auto response = NewResponse(contents(c.status));
        // Stops the test on failure, since the lines below read the response.
        ASSERT_TRUE(response) << c.what << ": " << response.error().message;
        EXPECT_EQ(response->Status.code, c.code) << c.what;
        EXPECT_FALSE(response->Response) << c.what;
        EXPECT_FALSE(response->Detail) << c.what;
    }
}

// The type names quoted in the messages are part of what is expected, so rewording an error breaks
// these cases.
TEST(NewResponse, RejectsMalformedContents) {
    struct Case {
        const char* what;
        plist::Document contents;
        const char* prefix;
    };
    const Case cases[] = {
        {"array root", Value(Array{Value("a")}), "unexpected type at root: "},
        {"text root", Value("x"), "unexpected type at root: "},
        {"no status", Value(Dictionary{{"response", Value("r")}}), "missing required status: "},
        {"text status", contents(Value("abc")), "unexpected type for status 'string': unable to cast "},
        {"status beyond 32 bits", contents(Value("4294967296")), "unexpected type for status 'string': "},
        {"date status", contents(Value(plist::Date{})), "unexpected type for status 'time.Time': "},
        {"array status", contents(Value(Array{})), "unexpected type for status '[]interface {}': "},
        {"text detail", Value(Dictionary{{"status", Value(std::uint64_t{0})}, {"detail", Value("d")}}),
         "unexpected type for detail: string"},
    };
    for (const Case& c : cases) {
        auto response = NewResponse(c.contents);
        ASSERT_FALSE(response) << c.what;
        // Searching backwards from position 0 can match only at the start, so this is a "starts
        // with" test; a miss gives npos.
        EXPECT_EQ(response.error().message.rfind(c.prefix, 0), 0u) << c.what << ": " << response.error().message;
    }
    // The table's prefix for this text ends at "unable to cast "; this looks at the type names
    // further on in the message.
    auto cast = NewResponse(contents(Value("abc")));
    EXPECT_NE(cast.error().message.find("of type string to int"), std::string::npos) << cast.error().message;
}

// The extra key "other" must not make the call fail, and the detail is compared as a whole
// dictionary.
TEST(NewResponse, KeepsResponseAndDetail) {
    Dictionary detail{{"anything", Value(std::int64_t{-1})}};
    auto response = NewResponse(Value(Dictionary{{"status", Value(std::uint64_t{0})},
                                                 {"response", Value("text")},
                                                 {"detail", Value(detail)},
                                                 {"other", Value(true)}}));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->Status.code, 0);
    EXPECT_EQ(response->Response, Value("text"));
    EXPECT_EQ(response->Detail, detail);
}

// The last two codes, one positive and one negative, are not in the list of names and must both
// give "Unknown".
TEST(Status, NamesCodes) {
    const std::pair<std::int32_t, const char*> names[] = {
        {0, "Success"},
        {-400, "Request Failed"},
        {-401, "Badly Formed Request"},
        {-402, "Unknown Object"},
        {-403, "Unknown Element"},
        {-404, "Missing Parameter"},
        {-405, "Invalid Parameter"},
        {-500, "Authentication Required"},
        {-501, "Write Denied"},
        {-502, "Read Denied"},
        {-1000, "Invalid Response"},
        {1, "Unknown"},
        {-600, "Unknown"},
    };
    for (const auto& [code, name] : names) EXPECT_EQ(Status{code}.String(), name) << code;
}

}  // namespace
}  // namespace orvik::api
