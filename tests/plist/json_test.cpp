// JSON output of the front end and JSON decoding of parameter sources.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers.h"

namespace orvik::plist::test {
namespace {

// One of each kind, in a dictionary whose keys are out of order.
Document layoutDocument() {
    return Document(Dictionary{{"b", Array{U(1), I(-2), 0.5, 1e21, 1e-7, 100.0, Value(0.1f)}},
                               {"a", Dictionary{{"x", true}, {"n", None{}}}},
                               {"B", "<tag> & \"q\"\\\n\x01\u2028"},
                               {"d", Data{0xFF, 0xEE}},
                               {"t", utcDate(1709969400)},
                               {"f", Value(Date{1709969400, 120000000, Zone::fixed(3600)})},
                               {"u", Uid{9}},
                               {"e", Array{}},
                               {"o", Dictionary{}}});
}

TEST(PlistJsonWriter, Layout) {
    const Document value = layoutDocument();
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

// Streamed, the text is the same bytes in pieces; a value the writer
// cannot write fails the stream, with the same message, before any piece
// goes out, whether it lies in the part written and held first (16 MiB) or
// in the rest, which is checked before the held part goes.
TEST(PlistJsonWriter, StreamedInPieces) {
    for (const Document& value :
         {layoutDocument(), Document(Value("\u202e<&>")), Document(U(7)), Document(Value(Array{})), Document()}) {
        int pieces = 0;
        const auto joined = joinedStream(streamJson(value), &pieces);
        ASSERT_TRUE(joined) << joined.error().message;
        EXPECT_EQ(*joined, *encodeJson(value));
        EXPECT_EQ(pieces, 1);
    }

    // 40 000 rows (2 MB) fit in the held part; 400 000 (21 MB) do not.
    const auto rows = [](std::uint64_t count, const Document& last) {
        Builder b;
        const Value rows = b.arrayOf(count + 1, [&](std::size_t k) {
            if (k == count) return b.keep(last);
            return b.dictionary({{"id", U(k)}, {"name", b.text(std::string(20, static_cast<char>('a' + k % 26)))}});
        });
        return b.finish(rows);
    };
    const struct {
        const char* what;
        Document last;
    } faults[] = {
        {"infinite real", Document(Value(std::numeric_limits<double>::infinity()))},
        {"not a number (32 bits)", Document(Value(Array{true, Value(std::numeric_limits<float>::quiet_NaN())}))},
        {"year 10000", Document(Value(Dictionary{{"t", utcDate(253402300800)}}))},
        {"too deep", nestedArrays(kMaxDepth)},
    };
    for (const std::uint64_t count : {std::uint64_t{40000}, std::uint64_t{400000}}) {
        SCOPED_TRACE(count);
        // The deepest nesting the writer takes ends the longer rows, past the
        // held part (one level more fails, below).
        const Document document = rows(count, count == 40000 ? Document(U(1)) : nestedArrays(kMaxDepth - 1));
        int pieces = 0;
        const auto joined = joinedStream(streamJson(document), &pieces);
        ASSERT_TRUE(joined) << joined.error().message;
        EXPECT_GT(pieces, 1);
        EXPECT_EQ(*joined, *encodeJson(document));

        for (const auto& fault : faults) {
            SCOPED_TRACE(fault.what);
            const Document failing = rows(count, fault.last);
            const auto whole = encodeJson(failing);
            ASSERT_FALSE(whole);
            pieces = 0;
            const auto failed = joinedStream(streamJson(failing), &pieces);
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error().message, whole.error().message);
            EXPECT_EQ(pieces, 0);
        }
    }

    const Document document = rows(400000, Document(U(1)));
    auto stream = streamJson(document);
    ASSERT_TRUE(stream);
    auto stopped = stream->writeTo([](std::string_view) -> Result<void> { return fail("disk full"); });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "disk full");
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
    for (const char* json :
         {"", "   ", "{", "[1,]", "{\"a\" 1}", "1 2", "nul", "1e400", "-1e400", "'x'", "{\"a\":1} // c", "\"\x01\""}) {
        SCOPED_TRACE(json);
        auto value = decodeJson(json);
        ASSERT_FALSE(value);
        EXPECT_FALSE(value.error().message.empty());
    }
}

// JSON text is one value between white space: bytes after it are a fault
// even when a NUL byte comes first (the parser took one for the end).
TEST(PlistJsonReader, NothingButWhiteSpaceAfterTheValue) {
    for (const std::string& json :
         {std::string("123\0", 4), std::string("[1]\0[2", 6), std::string("{\"a\":1}\0garbage", 15),
          std::string("\0", 1), std::string("\"a\0\"", 4), std::string("[1,\0 2]", 7)}) {
        SCOPED_TRACE(::testing::PrintToString(json));
        EXPECT_FALSE(decodeJson(json));
    }
    const auto trailing = decodeJson(std::string("[1] \0x", 6));
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().message,
              "JSON: unexpected control character U+0000 at line 1, column 5 (byte 5): expected end of input");
}

// Every number is a 64-bit real, so the integer -0 keeps its sign as -0.0 does.
TEST(PlistJsonReader, MinusZeroKeepsItsSign) {
    for (const char* json : {"-0", "-0.0", "[-0]", "-0e0"}) {
        SCOPED_TRACE(json);
        auto value = decodeJson(json);
        ASSERT_TRUE(value) << value.error().message;
        const Value v = value->isContainer() ? value->get<Array>()->front() : Value(*value);
        ASSERT_TRUE(v.get<double>());
        EXPECT_TRUE(std::signbit(*v.get<double>()));
    }
    EXPECT_FALSE(std::signbit(*decodeJson("0")->get<double>()));
}

// A syntax fault says what was found and where, in lines, characters and
// bytes counted from 1, with the reason but no excerpt of the input.
TEST(PlistJsonReader, SyntaxFailureSaysWhatAndWhere) {
    const struct {
        std::string json;
        const char* message;
    } table[] = {
        {"{\n  \"a\": [1,\n  2 x]}",
         "JSON: unexpected character 'x' at line 3, column 5 (byte 18): "
         "invalid literal; expected ']'"},
        {"12x", "JSON: unexpected character 'x' at line 1, column 3 (byte 3): invalid literal; expected end of input"},
        {"",
         "JSON: unexpected end of input at line 1, column 1 (byte 1): unexpected end of input; expected '[', "
         "'{', or a literal"},
        {"[\"\u00e9\u00e9\x01\"]",
         "JSON: unexpected control character U+0001 at line 1, column 5 (byte 7): "
         "invalid string: control character U+0001 (SOH) must be escaped to \\u0001"},
        {"[\"\xff\"]",
         "JSON: unexpected byte 0xFF (not UTF-8) at line 1, column 3 (byte 3): invalid string: "
         "ill-formed UTF-8 byte"},
        {"[1, 1e400]", "JSON: number out of range at line 1, column 5 (byte 5)"},
        {"\"\x1b[31m" + std::string(300, 'a'),
         "JSON: unexpected control character U+001B at line 1, column 2 "
         "(byte 2): invalid string: control character U+001B (ESC) must be "
         "escaped to \\u001B"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(::testing::PrintToString(row.json));
        auto value = decodeJson(row.json);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().message, row.message);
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
