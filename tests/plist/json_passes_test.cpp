// The JSON reader's two passes held to the same results: whatever the fast
// pass reads, the exact one reads the same (bit for bit, -0.0 included), and
// whatever the exact one refuses, the fast one gives up on, so that the
// failure is always the exact pass's, worded as it words it.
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
// document (reals and key order bit for bit), or nullopt when it gives up.
std::optional<std::string> fastPass(const std::string& bytes) {
    Storage storage;
    Store store(storage);
    const auto root = scanJson(store, bytes);
    if (!root) return std::nullopt;
    return *encodeBinary(*root);
}

// The fast pass agrees with the exact one on `bytes`. `mayGiveUp`: the
// text is sound but the fast pass may leave it to the exact one.
void expectAgreement(const std::string& bytes, bool mayGiveUp = false) {
    const auto exact = decodeJsonExact(bytes);
    const auto fast = fastPass(bytes);
    if (!exact) {
        EXPECT_FALSE(fast) << "the fast pass reads what the exact one refuses (" << exact.error().message << ")";
        // The reader as the program calls it fails with the exact pass's
        // text, also where it words an overflowing number itself.
        const auto whole = decodeJson(bytes);
        EXPECT_FALSE(whole);
        if (!whole) {
            EXPECT_EQ(whole.error().message, exact.error().message);
        }
        return;
    }
    if (!fast) {
        EXPECT_TRUE(mayGiveUp) << "the fast pass gives up on a sound text";
        return;
    }
    EXPECT_EQ(*fast, *encodeBinary(*exact));
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of JSONTestSuite: y_ read alike, n_ refused by both, i_ the
// same either way. Of the sound texts only those with a number whose
// magnitude is below the smallest subnormal's (read as 0) or above the
// largest real (refused) may be left to the exact pass.
// A number too large for a real is refused where it starts, with the text
// the exact pass gives, without the exact pass reading it again; one too
// small is zero, and so is any zero whatever its exponent.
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
        expectAgreement(text, true);
    }
}

TEST(PlistJsonPasses, AgreeOnEveryFileOfJsonTestSuite) {
    const std::filesystem::path folder = std::filesystem::path(ORVIK_CORPORA) / "JSONTestSuite";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no public corpora at " << ORVIK_CORPORA;
    std::size_t files = 0, fastReads = 0;
    for (const char* part : {"test_parsing", "test_transform"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder / part)) {
            const std::string name = entry.path().filename().string();
            const std::string bytes = readFile(entry.path());
            SCOPED_TRACE(name);
            const bool underflow = name.find("neg_exp") != std::string::npos ||
                                   name.find("underflow") != std::string::npos ||
                                   name.find("1e-999") != std::string::npos;
            expectAgreement(bytes, underflow);
            if (name.starts_with("y_")) {
                EXPECT_TRUE(fastPass(bytes) || underflow);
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

// Numbers at the edges of the 64-bit reals read to the same bits, or left
// to the exact pass (which reads what is below the smallest subnormal as 0
// and refuses what is above the largest real).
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
        expectAgreement(std::string("[") + number + "]", true);
    }
}

// The nesting bound and the value budget hold in the fast pass too: it
// reads kMaxDepth levels and gives the next one up to the exact pass.
TEST(PlistJsonPasses, KeepTheNestingBound) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(fastPass(nested(kMaxDepth)));
    EXPECT_FALSE(fastPass(nested(kMaxDepth + 1)));
    const auto deep = decodeJson(nested(kMaxDepth + 1));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "nesting too deep");
}

// A text the fast pass gives up on is read again whichever way its bytes
// came (owned, also in a short string that lives inside the input, lent,
// shared): the same failure, or the same document with its texts in place.
TEST(PlistJsonPasses, TheExactPassReadsAgainBytesOwnedLentOrShared) {
    const std::string sound = R"(["a", 1e-400, -2e-400])";
    const std::string shortSound = "[1e-400]";
    const std::string faulty = R"(["a", 1, x])";
    for (const std::string& text : {sound, shortSound, faulty}) {
        SCOPED_TRACE(text);
        ASSERT_FALSE(fastPass(text));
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
