// The JSON reader's two passes held to the same results: whatever the fast
// pass reads, the exact one reads the same (bit for bit, -0.0 included), and
// whatever the exact one refuses, the fast one refuses with the same text,
// worded where it stops as the exact one words it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plist/json_passes.h"
#include "plist/plist.h"
#include "test_paths.h"

namespace orvik::plist {
namespace {

// What the fast pass alone makes of `bytes`: the binary form of its
// document (reals and key order bit for bit), or its failure.
Result<std::string> fastPass(const std::string& bytes) {
    Storage storage;
    Store store(storage);
    const auto root = scanJson(store, bytes);
    if (!root) return fail(root.error());
    return *encodeBinary(*root);
}

// The fast pass agrees with the exact one on `bytes`, and so does the
// reader as the program calls it.
void expectAgreement(const std::string& bytes) {
    const auto exact = decodeJsonExact(bytes);
    const auto fast = fastPass(bytes);
    const auto whole = decodeJson(bytes);
    if (!exact) {
        EXPECT_FALSE(fast) << "the fast pass reads what the exact one refuses (" << exact.error().message << ")";
        if (!fast) {
            EXPECT_EQ(fast.error().message, exact.error().message);
        }
        EXPECT_FALSE(whole);
        if (!whole) {
            EXPECT_EQ(whole.error().message, exact.error().message);
        }
        return;
    }
    EXPECT_TRUE(fast) << "the fast pass refuses a sound text: " << fast.error().message;
    if (fast) {
        EXPECT_EQ(*fast, *encodeBinary(*exact));
    }
    EXPECT_TRUE(whole);
    if (whole) {
        EXPECT_EQ(*encodeBinary(*whole), *encodeBinary(*exact));
    }
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A number too large for a real is refused where it starts, with the text
// the exact pass gives; one too small is zero (or a subnormal), and so is
// any zero whatever its exponent.
TEST(PlistJsonPasses, NumbersOutOfRange) {
    const std::vector<std::string> tooLarge = {"1e400",
                                               "-1e400",
                                               "[1,\n 2e999]",
                                               "1.8e308",
                                               "{\"a\":[9e9999]}",
                                               "123456789012345678901234567890e290",
                                               "[1e400, x]",
                                               "0.5e310",
                                               std::string(400, '9'),
                                               "1e99999999999999999999999"};
    for (const std::string& text : tooLarge) {
        SCOPED_TRACE(text.substr(0, 40));
        expectAgreement(text);
        EXPECT_NE(decodeJson(text).error().message.find("number out of range"), std::string::npos);
    }
    for (const std::string& text :
         std::vector<std::string>{"1e-400", "0.0000e999", "0e99999", "-0.000001e-330", "1.5e308", "[x, 1e400]"}) {
        SCOPED_TRACE(text);
        expectAgreement(text);
    }
}

// Every file of JSONTestSuite: y_ read alike, n_ refused by both with the
// same text, i_ the same either way.
TEST(PlistJsonPasses, AgreeOnEveryFileOfJsonTestSuite) {
    const std::filesystem::path folder = std::filesystem::path(ORVIK_CORPORA) / "JSONTestSuite";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no public corpora at " << ORVIK_CORPORA;
    std::size_t files = 0, fastReads = 0;
    for (const char* part : {"test_parsing", "test_transform"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder / part)) {
            const std::string name = entry.path().filename().string();
            const std::string bytes = readFile(entry.path());
            SCOPED_TRACE(name);
            expectAgreement(bytes);
            if (name.starts_with("y_")) {
                EXPECT_TRUE(fastPass(bytes));
            }
            fastReads += fastPass(bytes) ? 1 : 0;
            ++files;
        }
    }
    EXPECT_GT(files, 300u);
    EXPECT_GT(fastReads, 100u);
}

// Each seed is changed at every byte: the byte deleted, replaced by each
// byte that means something to a JSON reader, and the text cut there.
TEST(PlistJsonPasses, AgreeOnEveryChangeOfSmallTexts) {
    const std::vector<std::string> seeds = {
        R"({"a": [1, -0, 0.5e+3, -12.25E-2, true, false, null], "b": {"c": "d\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t"}})",
        "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\", 123456789012345678, -9223372036854775809, 1e308]",
        R"({"k": 1, "k": 2, "": [], "e": {}, "n": [[[]], {"x": [{}]}]})",
        " \t\r\n[ 0 , -0.0 , 1E2 , 0e0 ] \n",
        "\xEF\xBB\xBF[\"after a byte order mark\"]",
    };
    const std::string replacements = std::string("\"\\{}[],:0-.eE+tu \n\x01\x7F", 20) + "\x80\xC3\xED\xF4\xFF";
    std::size_t cases = 0;
    for (const std::string& seed : seeds) {
        SCOPED_TRACE(seed);
        expectAgreement(seed);
        ASSERT_TRUE(fastPass(seed));
        for (std::size_t at = 0; at < seed.size(); ++at) {
            std::string changed = seed;
            changed.erase(at, 1);
            expectAgreement(changed);
            expectAgreement(seed.substr(0, at));
            for (const char byte : replacements) {
                changed = seed;
                changed[at] = byte;
                expectAgreement(changed);
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 1000u);
}

// The fast pass scans texts in blocks: a special byte at every place of a
// text of every length up to a few blocks, sound or not.
TEST(PlistJsonPasses, AgreeOnSpecialBytesAtEveryPlaceOfATextBlock) {
    const char* specials[] = {"\\n",  "\\u00e9", "\xC3\xA9", "\xF0\x9F\x98\x80", "\x01", "\x1F",
                              "\x7F", "\xFF",    "\xC3",     "\xED\xA0\x80",     "\\x",  "\""};
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const char* special : specials) {
                const std::string text = "[\"" + std::string(at, 'a') + special + std::string(length - at, 'b') + "\"]";
                SCOPED_TRACE(text);
                expectAgreement(text);
            }
        }
    }
}

// Numbers at the edges of the 64-bit reals read to the same bits (what is
// below the smallest subnormal as 0), or refused alike (what is above the
// largest real).
TEST(PlistJsonPasses, AgreeOnNumbersAtTheEdgesOfTheReals) {
    for (const char* number : {"4.9e-324",
                               "5e-324",
                               "2e-324",
                               "2.4703282292062328e-324",
                               "2.2250738585072011e-308",
                               "2.2250738585072014e-308",
                               "1.7976931348623157e308",
                               "1.7976931348623158e308",
                               "1.7976931348623159e308",
                               "-0",
                               "-0.0e5",
                               "0e-999",
                               "0e99999999999999999999",
                               "123456789012345678901234567890",
                               "-9223372036854775808",
                               "18446744073709551616",
                               "999999999999999",
                               "9999999999999999",
                               "-999999999999999",
                               "0.1",
                               "1e-400",
                               "-1e-400"}) {
        SCOPED_TRACE(number);
        expectAgreement(std::string("[") + number + "]");
    }
}

// The nesting bound and the value budget hold in the fast pass too: it
// reads kMaxDepth levels and refuses the next one as the exact pass does.
TEST(PlistJsonPasses, KeepTheNestingBound) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(fastPass(nested(kMaxDepth)));
    EXPECT_FALSE(fastPass(nested(kMaxDepth + 1)));
    const auto deep = decodeJson(nested(kMaxDepth + 1));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "nesting too deep");
    expectAgreement(nested(kMaxDepth + 1));
    expectAgreement(std::string(kMaxDepth, '[') + "{\"a\":{" + std::string(kMaxDepth, ']'));
}

// Every kind of token, sound or faulty, in every place the parser may
// stand (and each cut short): the same document or the same failure text,
// which names what was found there and what was expected.
TEST(PlistJsonPasses, AgreeOnEveryTokenInEveryPlace) {
    const std::vector<std::string> places = {
        "", "[", "[1,", "{", "{\"a\":1,", "{\"a\"", "{\"a\":", "[1", "{\"a\":1", "1", " \n\t", "\xEF\xBB\xBF",
    };
    const std::vector<std::string> tokens = {
        "",
        "x",
        "tru",
        "truex",
        "nul",
        "fals",
        "-",
        "-x",
        "1.",
        "1.x",
        "1e",
        "1e+",
        "1ex",
        "1E-x",
        "01",
        "-0.5e3",
        "1e400",
        "1e-400",
        "\"abc",
        "\"\\q\"",
        "\"\\",
        "\"\\u12x\"",
        "\"\\ud800\"",
        "\"\\ud800\\x\"",
        "\"\\ud800\\u0041\"",
        "\"\\ud800\\u12\"",
        "\"\\udc00\"",
        "\"\x01\"",
        "\"\x1F\"",
        "\"\n\"",
        "\"\xC3\"",
        "\"\xE0\x80\"",
        "\"\xED\xA0\"",
        "\"\xF4\x90\"",
        "\"\xF0\x9F\x98\"",
        "\"\xFF\"",
        "\"\x80\"",
        "\"s\"",
        "\"s\":",
        "true",
        "null",
        "[",
        "]",
        "{",
        "}",
        ":",
        ",",
        "]]",
        "\x7F",
        "\xC3\xA9",
        "'",
        "/",
        "\"\x7F\"",
        "\"\\u00e9\\n\"",
    };
    std::size_t cases = 0;
    for (const std::string& place : places) {
        for (const std::string& token : tokens) {
            const std::string text = place + token;
            SCOPED_TRACE(text);
            expectAgreement(text);
            expectAgreement(text + "]");
            expectAgreement(text + "}");
            expectAgreement(text + " x");
            for (std::size_t cut = place.size(); cut < text.size(); ++cut) expectAgreement(text.substr(0, cut));
            ++cases;
        }
    }
    EXPECT_GT(cases, 500u);
    EXPECT_EQ(fastPass("[1,]").error().message,
              "JSON: unexpected character ']' at line 1, column 4 (byte 4): "
              "unexpected ']'; expected '[', '{', or a literal");
    EXPECT_EQ(fastPass("{\"a\" 1.}").error().message,
              "JSON: unexpected character '}' at line 1, column 8 (byte 8): "
              "invalid number; expected digit after '.'; expected ':'");
}

// A byte order mark cut short, and NUL bytes (where the exact pass's parser
// ends its input) before, inside and after a value.
TEST(PlistJsonPasses, AgreeOnByteOrderMarksAndNulBytes) {
    for (const std::string& text :
         {std::string("\xEF"), std::string("\xEF\xBB"), std::string("\xEF\xBBx"), std::string("\xEFx"),
          std::string("\xEF\xBB\xBF"),
          std::string("\xEF\xBB\xBF"
                      "1"),
          std::string("\xEF\xBB\xBF\xEF\xBB\xBF"
                      "1"),
          std::string("\xEF\0", 2), std::string("\xEF\xBB\0", 3), std::string("\0", 1), std::string("[1]\0", 4),
          std::string("[1] \0 x", 7), std::string("[1\0]", 4), std::string("\"a\0\"", 4), std::string("[\"a\", \0", 8),
          std::string("tr\0e", 4), std::string("1\0", 2), std::string("1.\0", 3)}) {
        SCOPED_TRACE(text);
        expectAgreement(text);
    }
}

// The exact pass's text keeps a part of the input only where the library's
// excerpt of it holds "'; expected " and nothing is expected after it; the
// fast pass keeps the same part (escaped, cut at the same length), also when
// the part comes from far back in the input.
TEST(PlistJsonPasses, AgreeOnTheExcerptAFailureKeeps) {
    const std::string mark = "'; expected ";
    const std::vector<std::string> texts = {
        "[\"" + mark + "x\", tru]",
        "[\"" + mark + "\x01\"]",
        "[\"a" + mark + "b" + mark + "c\\q\"]",
        "\"" + mark + std::string(300, 'z') + "\x01\"",
        "\"" + mark + "\xC3\xA9\xFF\"",
        "[\"" + mark + "\", \n\t\r " + std::string(500, ' ') + "nul]",
        "[\"" + mark + "\", {\"" + mark + "\": tru}]",
        "{\"" + mark + "\" tru}",
        "[1 " + mark + "]",
        "[-" + mark + "]",
        "[\"" + std::string(5000, 'a') + mark + "\\u12" + mark + "\"]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 80));
        expectAgreement(text);
        EXPECT_FALSE(fastPass(text));
    }
    EXPECT_EQ(fastPass("[\"" + mark + "x\", tru]").error().message,
              "JSON: unexpected character ']' at line 1, column 22 (byte 22): "
              "invalid literal; expected x\", tru]'");
}

// A failing text quoting the name of the library's range failure is worded
// as the fault it is (it was taken for a number out of range).
TEST(PlistJsonPasses, ATextNamingTheRangeFailureIsNoNumberOutOfRange) {
    for (const std::string& text : {std::string("\"out_of_range.406"), std::string("[\"out_of_range.406\", x]")}) {
        SCOPED_TRACE(text);
        expectAgreement(text);
        EXPECT_EQ(decodeJson(text).error().message.find("number out of range"), std::string::npos);
    }
    EXPECT_EQ(decodeJson(std::string("\"out_of_range.406")).error().message,
              "JSON: unexpected end of input at line 1, column 18 (byte 18): invalid string: missing closing quote");
}

// Faults after long sound content of every kind (texts, keys, elements,
// nesting, numbers, white space) and inside a long text: the same text as
// the exact pass, its place counted over all that came before.
TEST(PlistJsonPasses, AgreeOnFaultsAfterLongSoundContent) {
    const std::string text(5000, 'a');
    const std::string multiByte = [] {
        std::string s;
        for (int i = 0; i < 1000; ++i) s += "\xC3\xA9\xE2\x82\xAC\\n";
        return s;
    }();
    std::string elements = "[";
    for (int i = 0; i < 2000; ++i) elements += "1,\"b\",true,{\"k\":null},";
    const std::string nesting(3000, '[');
    for (const std::string& prefix :
         {"\"" + text + "\"", "\"" + multiByte + "\"", "{\"" + text + "\"", "{\"" + text + "\":" + "\"" + text + "\"",
          elements + "1", nesting + "1", nesting + "{\"k\":[" + "\"" + text + "\"",
          "1." + text.substr(0, 0) + std::string(5000, '0') + "1", "[" + std::string(5000, '9'),
          "[" + std::string(5000, ' ') + "1", "\n\n" + std::string(5000, '\n') + "[1"}) {
        for (const char* fault : {"x", "", "\x01", "\xFF", "\"", ",", ":", "]", "}", " 1", "\\"}) {
            SCOPED_TRACE(prefix.substr(0, 40) + "..." + fault);
            expectAgreement(prefix + fault);
        }
    }
    for (const char* inside : {"\\q", "\\u12", "\\udc00", "\x01", "\xC3", "\xED\xA0\x80", ""}) {
        for (const std::string& before : {text, multiByte}) {
            SCOPED_TRACE(inside);
            expectAgreement("\"" + before + inside + "\"");
            expectAgreement("[\"k\", {\"" + before + inside + "\": 1}]");
        }
    }
    EXPECT_EQ(
        fastPass("\"" + text + "\"x").error().message,
        "JSON: unexpected character 'x' at line 1, column 5003 (byte 5003): invalid literal; expected end of input");
    EXPECT_EQ(fastPass("\"" + multiByte + "\\q\"").error().message,
              "JSON: unexpected character 'q' at line 1, column 4003 (byte 7003): "
              "invalid string: forbidden character after backslash");
}

// A text is read alike whichever way its bytes came (owned, also in a short
// string that lives inside the input, lent, shared): the same failure, or
// the same document with its texts in place.
TEST(PlistJsonPasses, BytesOwnedLentOrSharedAreReadAlike) {
    const std::string sound = R"(["a", 1e-400, -2e-400])";
    const std::string shortSound = "[1e-400]";
    const std::string faulty = R"(["a", 1, x])";
    for (const std::string& text : {sound, shortSound, faulty}) {
        SCOPED_TRACE(text);
        const auto exact = decodeJsonExact(text);
        std::vector<Result<Document>> results;
        results.push_back(decodeJson(std::string(text)));
        results.push_back(decodeJson(std::string_view(text)));
        results.push_back(decodeJson(std::make_shared<const std::string>(text)));
        for (const auto& result : results) {
            ASSERT_EQ(bool(result), bool(exact));
            if (!exact) {
                EXPECT_EQ(result.error().message, exact.error().message);
                EXPECT_EQ(result.error().message,
                          "JSON: unexpected character 'x' at line 1, column 10 (byte 10): invalid literal");
                continue;
            }
            EXPECT_EQ(*encodeBinary(*result), *encodeBinary(*exact));
            if (text == sound) {
                const std::string_view a = *result->get<Array>()->front().get<std::string_view>();
                EXPECT_TRUE(result->storage()->holds(a.data()));
            }
        }
    }
}

}  // namespace
}  // namespace orvik::plist
