// OpenStep / GNUstep text form.
#include <gtest/gtest.h>

#include "helpers.h"

namespace orvik::plist::test {
namespace {

// A quoted escape takes three octal digits or \U with four hex digits, so \101 reads as A, and two
// escaped surrogates join into one character while a lone one becomes U+FFFD. A separator before a
// closing bracket may be present or missing, bare pairs without braces still make a dictionary,
// and a repeated key keeps its last value. The typed date shows the zone being applied: 08:30 at
// +0100 is 07:30 UTC, second 1709969400.
TEST(PlistTextReader, Values) {
    const struct {
        const char* text;
        Document expected;
    } table[] = {
        {"hello", Value("hello")},
        {"  \"quoted text\"  ", Value("quoted text")},
        {"\"a\\n\\t\\\"\\\\\\101\\U00e9\\u20AC\"", Value("a\n\t\"\\A\u00e9\u20ac")},
        {"\"\\UD83D\\UDE00\"", Value("\U0001F600")},
        {"\"\\UD83D.\"", Value("\uFFFD.")},
        {"\"\xC3\xA9\"", Value("\u00e9")},
        {"('single \"quoted\"', 'it\\'s', '')", Value(Array{"single \"quoted\"", "it's", ""})},
        {"'k' = 'v';", Value(Dictionary{{"k", "v"}})},
        {"<00 01ff>", Value(Data{0, 1, 0xFF})},
        {"<>", Value(Data{})},
        {"()", Value(Array{})},
        {"(a, \"b\", (c),)", Value(Array{"a", "b", Array{"c"}})},
        {"{}", Value(Dictionary{})},
        {"{ a = 1; \"b c\" = (x); d = {e = f;}; }",
         Value(Dictionary{{"a", "1"}, {"b c", Array{"x"}}, {"d", Dictionary{{"e", "f"}}}})},
        {"{a = 1; a = 2;}", Value(Dictionary{{"a", "2"}})},
        {"{a = b}", Value(Dictionary{{"a", "b"}})},
        {"a = b; c = \"d\";", Value(Dictionary{{"a", "b"}, {"c", "d"}})},
        {"// line\n/* block */ ( x /* in */ )", Value(Array{"x"})},
        {"\xEF\xBB\xBF"
         "(x)",
         Value(Array{"x"})},
        {"<*I42>", U(42)},
        {"<*I-42>", I(-42)},
        {"<*R1.5>", Value(1.5)},
        {"<*R-2>", Value(-2.0)},
        {"<*BY>", Value(true)},
        {"<*BN>", Value(false)},
        {"<*D2024-03-09 08:30:00 +0100>", utcDate(1709969400)},
        {"<[AAEC]>", Value(Data{0, 1, 2})},
        {"{id = <*I7>; reply = <*BY>;}", Value(Dictionary{{"id", U(7)}, {"reply", true}})},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        expectDecoded(decodeText(row.text), row.expected);
    }
}

// UTF-16, the usual encoding of .strings files, with a byte-order mark in
// either order or without one, read by the text reader and by the reader
// that picks the form; characters beyond the BMP come as surrogate pairs.
TEST(PlistTextReader, Utf16) {
    // The text starts with an ASCII slash, so without a mark the zero byte beside it still tells
    // the order: 2F 00 is little endian, 00 2F big endian. A start outside ASCII would not serve
    // for the rows without a mark.
    const std::u16string text = u"/* c */ \"k\u00e9y\" = \"\U0001F600 v\";\na = <0aff>;";
    const Document expected(Dictionary{{"k\u00e9y", "\U0001F600 v"}, {"a", Data{0x0A, 0xFF}}});
    auto encode = [&](bool bigEndian, bool mark) {
        std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (const char16_t unit : text) {
            // A unit such as U+00E9 splits into high 00 and low E9, and the emoji arrives here as
            // two units already, so the surrogate pair needs no code of its own.
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            out += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return out;
    };
    for (const bool bigEndian : {false, true}) {
        for (const bool mark : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (bigEndian ? "big" : "little") << " endian, mark " << mark);
            const std::string bytes = encode(bigEndian, mark);
            expectDecoded(decodeText(bytes), expected);
            // Starts as a form other than the expected one, so that the check below passes only if
            // decode itself wrote Text.
            Format format = Format::Binary;
            expectDecoded(decode(bytes, &format), expected);
            EXPECT_EQ(format, Format::Text);
        }
    }
    // Not taken for UTF-16: a first byte that is neither zero nor ASCII beside a zero.
    EXPECT_FALSE(decodeText(std::string("\xC3\0", 2)));
}

// A UTF-16 document with an unpaired surrogate fails with the offset of its
// first byte, rather than losing it ("a<U+D800>b" read as "ab").
TEST(PlistTextReader, Utf16UnpairedSurrogate) {
    // Takes no mark argument: a row that wants one begins with U+FEFF, which is then written in
    // the row's own byte order like any other unit.
    auto encode = [](std::u16string_view text, bool bigEndian) {
        std::string out;
        for (const char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            out += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return out;
    };
    // Offsets count bytes of the input, the mark included: 17 units stand before the first bad
    // one, hence 34. The last row has its surrogate inside a comment, so the conversion must fail
    // before the text is parsed and the comment skipped. The literals are split after the hex
    // escape because a following b would be read as one more hex digit.
    const struct {
        std::u16string text;
        bool bigEndian;
        const char* error;
    } table[] = {
        {u"\uFEFF( { request = \"a\xD800"
         u"b\"; } )",
         false, "invalid UTF-16 at offset 34: unpaired surrogate"},
        {u"\uFEFF( { request = \"a\xDC00"
         u"b\"; } )",
         true, "invalid UTF-16 at offset 34: unpaired surrogate"},
        {u"\"a\" = \"\xD83D\";", true, "invalid UTF-16 at offset 14: unpaired surrogate"},
        {u"\"a\" = b; // \xDBFF", false, "invalid UTF-16 at offset 24: unpaired surrogate"},
    };
    for (const auto& row : table) {
        const std::string bytes = encode(row.text, row.bigEndian);
        SCOPED_TRACE(row.error);
        auto value = decodeText(bytes);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().message, row.error);
        // The reader that picks the form must still recognise these bytes as text and pass the
        // same message on, offset unchanged.
        auto any = decode(bytes);
        ASSERT_FALSE(any);
        EXPECT_EQ(any.error().message, row.error);
    }
}

// The rows hold a part of the message, as the check below searches for it. They also fix the
// limits of the lenient forms: a semicolon may be left out before a closing brace but not between
// two entries, and a comment alone counts as no value, just like empty input.
TEST(PlistTextReader, Failures) {
    const struct {
        const char* text;
        const char* error;
    } table[] = {
        {"", "no property list found"},
        {"  // only a comment", "no property list found"},
        {"\"open", "unterminated string"},
        {"(a", "unterminated array"},
        {"(a b)", "expected , or ) in array"},
        {"{a = b", "unterminated dictionary"},
        {"{a b}", "expected = in dictionary"},
        {"{a = b c = d}", "expected ; in dictionary"},
        {"<0g>", "invalid character in data"},
        {"<0>", "odd number of hex digits"},
        {"<*I12x>", "invalid typed value"},
        {"<*BX>", "invalid typed value"},
        {"<*D2024-03-09>", "invalid typed value"},
        {"<*Q1>", "invalid typed value"},
        {"<*I1", "unterminated typed value"},
        {"<[A!]>", "invalid base64"},
        {"/* open", "unterminated comment"},
        {"(x) y", "unexpected characters after the value"},
        {"\"\\U\"", "invalid \\U escape"},
        {"#", "unexpected character"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        auto value = decodeText(row.text);
        // Leaves the whole test at the first row that decodes, since the next line reads an error
        // that exists only after a failure.
        ASSERT_FALSE(value);
        EXPECT_NE(value.error().message.find(row.error), std::string::npos) << value.error().message;
    }
}

}  // namespace
}  // namespace orvik::plist::test
