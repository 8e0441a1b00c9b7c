/*
 * Checks the ASCII helpers for character classes, trimming and digit values. The class and digit
 * tests run through all 256 byte values and compare each answer with its place in a written-out
 * string, so a wrongly accepted byte shows up as well as a missed one. Smaller tables then pin the
 * edges and special inputs.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/ascii.h"

namespace orvik {
namespace {

// Each class against the bytes written out by hand, over all 256 bytes: a
// byte above 0x7F (negative as a char) is in no class and has no value.
TEST(AsciiClasses, HoldExactlyTheirBytes) {
    struct Case {
        const char* name;
        bool (*test)(char);
        std::string_view members;
    };
    const Case cases[] = {
        {"isSpace", ascii::isSpace, " \t\n\r\f\v"},
        {"isHexDigit", ascii::isHexDigit, "0123456789abcdefABCDEF"},
        {"isAlnum", ascii::isAlnum, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    };
    for (const Case& c : cases) {
        for (int byte = 0; byte < 256; ++byte) {
            const char ch = static_cast<char>(byte);
            // The member strings hold no NUL, so byte 0 is expected to be in none of the classes.
            EXPECT_EQ(c.test(ch), c.members.find(ch) != std::string_view::npos) << c.name << " of byte " << byte;
        }
    }
}

TEST(AsciiTrimmed, TakesOffTheSpaceClassAtBothEnds) {
    struct Case {
        std::string_view text, trimmed;
    };
    // Some literals are split because an escape would swallow the "1" after it: "\xA01" is one
    // oversized hex escape and "\01" a single octal one. The NUL cases also give their length, 2,
    // as the view would otherwise end at the NUL.
    const Case cases[] = {
        {"", ""},
        {" \t\n\r\f\v", ""},
        {"\v12\f", "12"},
        {"  a b  ", "a b"},  // inner space stays
        {"\xC2\xA0"
         "1",
         "\xC2\xA0"
         "1"},  // no-break space is not ASCII space
        {std::string_view("\0"
                          "1",
                          2),
         std::string_view("\0"
                          "1",
                          2)},
    };
    for (const Case& c : cases) EXPECT_EQ(ascii::trimmed(c.text), c.trimmed) << c.text;
}

TEST(AsciiDigitValues, OfEveryByte) {
    const std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int byte = 0; byte < 256; ++byte) {
        const char ch = static_cast<char>(byte);
        // A digit's value is its position in the string, with capitals lowered first: 'G' is found
        // as 'g' at 16, so it has digit value 16 but no hex value.
        const std::size_t lower = digits.find(static_cast<char>(ascii::toLower(ch)));
        const int expected = lower == std::string_view::npos ? -1 : static_cast<int>(lower);
        EXPECT_EQ(ascii::digitValue(ch), expected) << "byte " << byte;
        EXPECT_EQ(ascii::hexDigitValue(ch), expected < 16 ? expected : -1) << "byte " << byte;
    }
    // The edges of each range, and the bytes just beside them.
    struct Case {
        char ch;
        int digit, hex;
    };
    // Written out without toLower, on which the loop above depends. '\xC1' is 'A' with the top bit
    // set, so code that drops that bit would wrongly give 10.
    const Case cases[] = {{'0', 0, 0},   {'9', 9, 9},   {'a', 10, 10}, {'f', 15, 15},  {'F', 15, 15},   {'g', 16, -1},
                          {'G', 16, -1}, {'z', 35, -1}, {'Z', 35, -1}, {'/', -1, -1},  {':', -1, -1},   {'@', -1, -1},
                          {'[', -1, -1}, {'`', -1, -1}, {'{', -1, -1}, {'\0', -1, -1}, {'\xC1', -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ascii::digitValue(c.ch), c.digit) << c.ch;
        EXPECT_EQ(ascii::hexDigitValue(c.ch), c.hex) << c.ch;
    }
}

// Reading back accepts both cases, so the loop alone would not notice a swapped pair; the fixed
// letters below do.
TEST(AsciiHexDigits, WrittenInEitherCase) {
    for (unsigned v = 0; v < 16; ++v) {
        EXPECT_EQ(ascii::hexDigitValue(ascii::hexDigitLower(v)), static_cast<int>(v));
        EXPECT_EQ(ascii::hexDigitValue(ascii::hexDigitUpper(v)), static_cast<int>(v));
    }
    EXPECT_EQ(ascii::hexDigitLower(10), 'a');
    EXPECT_EQ(ascii::hexDigitUpper(15), 'F');
    EXPECT_EQ(ascii::hexDigitLower(0x1F), 'f');  // only the low four bits count
    EXPECT_EQ(ascii::hexDigitUpper(0xA0), '0');
}

}  // namespace
}  // namespace orvik
