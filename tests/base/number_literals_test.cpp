/*
 * Holds the integer and real literal parsers to tables of accepted and refused texts. An integer
 * is read either as a 32-bit value or nothing, or as a sign, a 64-bit magnitude and an overflow
 * flag; a real gives a value and a status that tells bad syntax from overflow. The two grammars
 * differ on a leading zero: "010" is octal 8 as an integer, while "010.5" is 10.5 as a real.
 */
#include "base/number_literals.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvik {
namespace {

struct IntegerCase {
    const char* text;
    std::optional<std::int32_t> expected;
};

TEST(IntegerLiteral, ReadsBasesSignsAndUnderscores) {
    // An underscore may also follow a base prefix, as in "0x_1F". The sign counts in the range
    // check: "-0x80000000" is the smallest value, while "0x80000000" without the sign is refused
    // below.
    const IntegerCase cases[] = {
        {"0", 0},
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-0x10", -16},
        {"0o17", 15},
        {"0O17", 15},
        {"017", 15},
        {"010", 8},
        {"00", 0},
        {"-0", 0},
        {"0b101", 5},
        {"0B101", 5},
        {"1_000", 1000},
        {"0x_1F", 31},
        {"0b_1_0", 2},
        {"0_7", 7},
        {"1_2_3", 123},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"0x7fffffff", 2147483647},
        {"-0x80000000", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(parseInt32(c.text), c.expected) << c.text;
}

TEST(IntegerLiteral, RejectsMalformedAndOutOfRangeTexts) {
    const char* cases[] = {
        "",     "+",    "-",          "0x",          "0o",         "0b",
        "0x_",  "08",   "09",         "0b2",         "0o8",        "0xG",
        "_1",   "1_",   "1__0",       "0x__1",       " 1",         "1 ",
        "+-1",  "--1",  "1.0",        "5.0",         "1e3",        "0x1p2",
        "one",  "١",    "2147483648", "-2147483649", "0x80000000", "99999999999999999999999999",
        "0_x1", "1_0_", "\t1",
    };
    for (const char* text : cases) EXPECT_EQ(parseInt32(text), std::nullopt) << '"' << text << '"';
}

TEST(IntegerLiteral, SaturatesBeyondSixtyFourBits) {
    // This is 2^64 - 1, the largest magnitude that fits. One more still parses, with the overflow
    // flag set and the sign kept, so a caller has to look at the flag.
    const auto wide = parseIntegerLiteral("18446744073709551615");
    ASSERT_TRUE(wide);
    EXPECT_FALSE(wide->overflow);
    EXPECT_EQ(wide->magnitude, std::numeric_limits<std::uint64_t>::max());
    const auto wider = parseIntegerLiteral("-18446744073709551616");
    ASSERT_TRUE(wider);
    EXPECT_TRUE(wider->overflow);
    EXPECT_TRUE(wider->negative);
}

struct RealCase {
    const char* text;
    double expected;
};

TEST(RealLiteral, ReadsDecimalAndHexadecimalForms) {
    // A double has 13 hexadecimal digits after the point, so a 14th digit of 8 is exactly half a
    // step. After a last digit of 0 it rounds down to 1.0, after a 1 it rounds up to 2 steps,
    // 1.0000000000000004. Values too small for a double become zero with status Ok. Digits and
    // exponent count together: 1e30 times 1e-330 is 1e-300.
    const RealCase cases[] = {
        {"0", 0.0},
        {"1e3", 1000.0},
        {"1E3", 1000.0},
        {"+1.5", 1.5},
        {"-1.5", -1.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1_000.000_1", 1000.0001},
        {"1e1_0", 1e10},
        {"010.5", 10.5},
        {"0.1", 0.1},
        {"2.5e-3", 0.0025},
        {"0x1p-2", 0.25},
        {"0X1P+2", 4.0},
        {"0x1.8p1", 3.0},
        {"0x.8p1", 1.0},
        {"-0x_1_0p0", -16.0},
        {"0x1.fffffffffffffp1023", std::numeric_limits<double>::max()},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"4.9e-324", std::numeric_limits<double>::denorm_min()},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        // Halfway between 1 and the next double: ties go to even.
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},
        {"0x1.00000000000008p0", 1.0},
        {"0x1.00000000000018p0", 1.0000000000000004},
        {"1e-400", 0.0},
        {"0x1p-1100", 0.0},
        {"0.000000000000000000000000000001e-300", 0.0},
        {"1000000000000000000000000000000e-330", 1e-300},
    };
    for (const auto& c : cases) {
        const RealLiteral real = parseReal(c.text);
        EXPECT_EQ(real.status, RealParse::Ok) << c.text;
        EXPECT_EQ(real.value, c.expected) << c.text;
    }
    // The sign needs its own check, because -0.0 == 0.0 would pass a comparison.
    EXPECT_TRUE(std::signbit(parseReal("-1e-400").value));
}

TEST(RealLiteral, ReadsInfinityAndNanInAnyCase) {
    for (const char* text : {"inf", "INF", "+Inf", "infinity", "+InFiNiTy"}) {
        const RealLiteral real = parseReal(text);
        EXPECT_EQ(real.status, RealParse::Ok) << text;
        EXPECT_EQ(real.value, std::numeric_limits<double>::infinity()) << text;
    }
    EXPECT_EQ(parseReal("-Infinity").value, -std::numeric_limits<double>::infinity());
    for (const char* text : {"nan", "NaN", "NAN"}) {
        const RealLiteral real = parseReal(text);
        EXPECT_EQ(real.status, RealParse::Ok) << text;
        // NaN is unequal even to itself, so EXPECT_EQ cannot be used.
        EXPECT_TRUE(std::isnan(real.value)) << text;
    }
}

TEST(RealLiteral, RejectsMalformedTexts) {
    // Hexadecimal reals need a p exponent, so "0x1.8" fails, and an underscore needs a digit on
    // both sides. A sign is refused before nan, though infinity takes one.
    const char* cases[] = {
        "",    "+",     ".",    "e3",   "1e",   "1e+",   "1.2.3", "0x10", "0x",   "0x1",    "0xp1",   "0x.p1",
        "1p2", "0x1e2", "1_",   "_1",   "1__0", "1_.5",  "1._5",  "1e_5", "1_e5", "0x1_p1", "0x1p_1", " 1",
        "1 ",  "+nan",  "-nan", "nana", "in",   "infin", "0b1",   "0o7",  "1,5",  "1e3.5",  "++1",    "0x1.8",
    };
    for (const char* text : cases) EXPECT_EQ(parseReal(text).status, RealParse::Syntax) << '"' << text << '"';
}

TEST(RealLiteral, FailsOnOverflow) {
    // "1.8e308" lies just above the largest double, and "0x2p1023" is 2^1024. The longest
    // exponents exceed 64 bits and must still end as overflow, not as bad syntax.
    for (const char* text : {"1e400", "-1e400", "1.8e308", "0x1p1024", "0x2p1023", "0.000001e99999999999999999999",
                             "1e99999999999999999999999"}) {
        EXPECT_EQ(parseReal(text).status, RealParse::Overflow) << text;
    }
}

}  // namespace
}  // namespace orvik
