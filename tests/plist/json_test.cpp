// JSON output of the front end and JSON decoding of parameter sources.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers.h"

namespace orvik::plist::test {
namespace {

// Checks the JSON writer against one exact text and a few values it must refuse, then the reader
// against tables of good and bad input, and last sends a document through both. The two are not
// exact inverses: the writer turns dates and data into strings, and the reader gives a real for
// each number.
TEST(PlistJsonWriter, Layout) {
    // The keys are listed out of order and come out sorted by byte, so "B" precedes "a". 0.1f must
    // print as 0.1, not with the digits it gains as a double. Both dates are the same second:
    // 07:30 in UTC is 08:30 at an offset of 3600 seconds, and 120000000 nanoseconds shorten to
    // .12.
    const Document value(Dictionary{{"b", Array{U(1), I(-2), 0.5, 1e21, 1e-7, 100.0, Value(0.1f)}},
                                 {"a", Dictionary{{"x", true}, {"n", None{}}}},
                                 {"B", "<tag> & \"q\"\\\n\x01\u2028"},
                                 {"d", Data{0xFF, 0xEE}},
                                 {"t", utcDate(1709969400)},
                                 {"f", Value(Date{1709969400, 120000000, Zone::fixed(3600)})},
                                 {"u", Uid{9}},
                                 {"e", Array{}},
                                 {"o", Dictionary{}}});
    const std::string expected =
        "{\n"
        "\t\"B\": \"\\u003ctag\\u003e \\u0026 \\\"q\\\"\\\\\\n\\u0001\\u2028\",\n"
        "\t\"a\": {\n"
        "\t\t\"n\": null,\n"
        "\t\t\"x\": true\n"
        "\t},\n"
        "\t\"b\": [\n"
        "\t\t1,\n"
        "\t\t-2,\n"
        "\t\t0.5,\n"
        "\t\t1e+21,\n"
        "\t\t1e-7,\n"
        "\t\t100,\n"
        "\t\t0.1\n"
        "\t],\n"
        "\t\"d\": \"/+4=\",\n"
        "\t\"e\": [],\n"
        "\t\"f\": \"2024-03-09T08:30:00.12+01:00\",\n"
        "\t\"o\": {},\n"
        "\t\"t\": \"2024-03-09T07:30:00Z\",\n"
        "\t\"u\": 9\n"
        "}";
    auto json = encodeJson(value);
    ASSERT_TRUE(json) << json.error().message;
    EXPECT_EQ(*json, expected);
}

TEST(PlistJsonWriter, Failures) {
    EXPECT_FALSE(encodeJson(Value(std::numeric_limits<double>::infinity())));
    EXPECT_FALSE(encodeJson(Value(Array{std::nan("")})));
    EXPECT_FALSE(encodeJson(Value(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_FALSE(encodeJson(utcDate(253402300800)));  // year 10000
    // Invalid UTF-8 still gives valid JSON.
    EXPECT_EQ(*encodeJson(Value(std::string_view("a\xFF"))), "\"a\\ufffd\"");
}

TEST(PlistJsonReader, Values) {
    // Even 42 is expected as the real 42.0. 18446744073709551616 is 2 to the 64th, one more than
    // an unsigned 64-bit integer holds, yet exact as a double.
    const struct {
        const char* json;
        Document expected;
    } table[] = {
        {"42", Value(42.0)},
        {" -7 ", Value(-7.0)},
        {"18446744073709551616", Value(18446744073709551616.0)},
        {"1.5e3", Value(1500.0)},
        {"\"a\\u00e9\\ud83d\\ude00\"", Value("a\u00e9\U0001F600")},
        {"[1, \"s\", true, null]", Value(Array{1.0, "s", true, None{}})},
        {"{\"k\": 1, \"k\": 2, \"z\": {}}", Value(Dictionary{{"k", 2.0}, {"z", Dictionary{}}})},
        {"null", Value()},
        {"false", Value(false)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.json);
        expectDecoded(decodeJson(row.json), row.expected);
    }
}

TEST(PlistJsonReader, Failures) {
    // A number too large for a double is an error here, not infinity. Comments, trailing commas
    // and raw control characters in strings are refused too.
    for (const char* json : {"", "   ", "{", "[1,]", "{\"a\" 1}", "1 2", "nul", "1e400", "-1e400", "'x'",
                             "{\"a\":1} // c", "\"\x01\""}) {
        SCOPED_TRACE(json);
        auto value = decodeJson(json);
        ASSERT_FALSE(value);
        EXPECT_FALSE(value.error().message.empty());
    }
}

TEST(PlistJsonReader, RoundTripThroughWriter) {
    // Numbers are reals on purpose: U(1) would be written as 1 and come back as 1.0, which is a
    // different kind.
    const Document value(Dictionary{{"list", Array{1.0, -0.25, 1e300, "x<y"}}, {"flag", false}, {"none", None{}}});
    auto json = encodeJson(value);
    ASSERT_TRUE(json);
    auto back = decodeJson(*json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
}

}  // namespace
}  // namespace orvik::plist::test
