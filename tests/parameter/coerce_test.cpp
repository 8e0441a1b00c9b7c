#include "parameter/coerce.h"
#include "plist/describe.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace orvik::parameter {
namespace {

using plist::Document;
using plist::Value;

// Fixes the literal to a signed 64-bit value, the type that integer coercion yields.
Value integer(std::int64_t n) { return Value(n); }

// The parameter word's key and value, as the request notation hands them over.
struct WordCase {
    const char* key;
    Document value;
    // The part of the key before the first colon; it may be empty, as for ":integer".
    const char* name;
    Document expected;
};

TEST(CoerceForKey, SplitsAtTheFirstColonAndConverts) {
    // The same digits depend on the type asked for. "010" stays text without a type and is octal 8
    // as an integer, and "042" keeps its zero as a string. 0x and 0b prefixes give 31 and 5, and
    // "0x1p-2" is 1 times 2 to the power -2, or 0.25. A date without a time means midnight UTC.
    const WordCase cases[] = {
        {"count", "010", "count", "010"},
        {"count:integer", "0x1F", "count", integer(31)},
        {"count:integer", "010", "count", integer(8)},
        {"count:integer", "0b101", "count", integer(5)},
        {"count:integer", "-2147483648", "count", integer(-2147483648LL)},
        {":integer", "5", "", integer(5)},
        {"ratio:real", "1e3", "ratio", 1000.0},
        {"ratio:real", "0x1p-2", "ratio", 0.25},
        {"enabled:boolean", "T", "enabled", true},
        {"label:string", "042", "label", "042"},
        {"when:date", "2024-03-09", "when", plist::Date{1709942400, 0, {}}},
    };
    for (const auto& c : cases) {
        const Result<Coerced> coerced = CoerceForKey(c.key, c.value);
        ASSERT_TRUE(coerced) << c.key << ": " << coerced.error().message;
        EXPECT_EQ(coerced->name, c.name) << c.key;
        EXPECT_EQ(coerced->value, c.expected) << c.key;
    }
}

TEST(CoerceForKey, PassesKeysWithoutColonUntouched) {
    // An array of booleans has no conversion to fall back on, so it shows that a key without a
    // colon leaves its value unexamined.
    const Document odd = plist::Array{Value(true)};
    const Result<Coerced> coerced = CoerceForKey("list", odd);
    ASSERT_TRUE(coerced);
    EXPECT_EQ(coerced->name, "list");
    EXPECT_EQ(coerced->value, odd);
}

TEST(CoerceForKey, ReportsTheFailureOfTheConversion) {
    // Splitting stops at the first colon, so "a:b:integer" asks for the type "b:integer", and
    // "name:" for an empty one. Type names are case-sensitive. Text for an integer must fit 32
    // bits: 2147483648 is one too many and fails instead of wrapping. Blanks are not trimmed, and
    // 30 February is refused although 2024 is a leap year.
    const struct {
        const char* key;
        Document value;
        const char* failure;
    } cases[] = {
        {"name:Integer", "5", "unsupported coercion Integer"},
        {"a:b:integer", "5", "unsupported coercion b:integer"},
        {"name:", "5", "unsupported coercion "},
        {"data:bytes", "5", "unsupported coercion bytes"},
        {"count:integer", "2147483648", "unable to cast \"2147483648\" of type string to int"},
        {"count:integer", "5.0", "unable to cast \"5.0\" of type string to int"},
        {"count:integer", "0x", "unable to cast \"0x\" of type string to int"},
        {"count:integer", " 5", "unable to cast \" 5\" of type string to int"},
        {"ratio:real", "1e400", "unable to cast \"1e400\" of type string to float64"},
        {"ratio:real", "abc", "unable to cast \"abc\" of type string to float64"},
        {"enabled:boolean", "yes", "ParseBool: parsing \"yes\": invalid syntax"},
        {"enabled:boolean", "TRUE ", "ParseBool: parsing \"TRUE \": invalid syntax"},
        {"when:date", "7:30pm", "unable to parse date: 7:30pm"},
        {"when:date", "2024-02-30", "unable to parse date: 2024-02-30"},
    };
    for (const auto& c : cases) {
        const Result<Coerced> coerced = CoerceForKey(c.key, c.value);
        ASSERT_FALSE(coerced) << c.key;
        EXPECT_EQ(coerced.error().message, c.failure) << c.key;
    }
}

TEST(CoerceTo, IntegerOfEveryKind) {
    // Numbers that do not fit 32 bits are treated by kind. Integers keep their low 32 bits: 2^32 +
    // 1 gives 1, and 0x80000000 gives -2147483648. Reals drop the fraction towards zero and then
    // stop at the limits, so -3.9 gives -3 and 1e300 gives 2147483647, while NaN gives 0. Text out
    // of range is an error instead, as the test above shows.
    const struct {
        Document input;
        // Kept in 64 bits because the result is a 64-bit value even though its range is 32 bits.
        std::int64_t expected;
    } cases[] = {
        {integer(-1), -1},
        {integer((std::int64_t{1} << 32) + 1), 1},
        {integer(0x80000000LL), std::numeric_limits<std::int32_t>::min()},
        {integer(std::numeric_limits<std::int64_t>::min()), 0},
        {Value(std::uint64_t{0xFFFFFFFFFFFFFFFFull}), -1},
        {Value(std::uint64_t{(1ull << 32) + 7}), 7},
        {3.9, 3},
        {-3.9, -3},
        {2147483647.9, 2147483647},
        {1e300, 2147483647},
        {-1e300, -2147483648LL},
        {std::numeric_limits<double>::infinity(), 2147483647},
        {-std::numeric_limits<double>::infinity(), -2147483648LL},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {2.5f, 2},
        {3e10f, 2147483647},
        {true, 1},
        {false, 0},
        {plist::None{}, 0},
    };
    for (const auto& c : cases) {
        const Result<Document> result = CoerceTo("integer", c.input);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, integer(c.expected)) << plist::typeName(c.input);
    }
}

TEST(CoerceTo, RealOfEveryKind) {
    // A double has 53 significant bits, so the largest signed and unsigned integers round up to
    // 2^63 and 2^64. The float 0.1f is widened with its rounding error and is therefore not
    // expected to equal 0.1.
    const struct {
        Document input;
        double expected;
    } cases[] = {
        {integer(-3), -3.0},
        {integer(std::numeric_limits<std::int64_t>::max()), 9223372036854775808.0},
        {Value(std::uint64_t{18446744073709551615ull}), 18446744073709551616.0},
        {0.1, 0.1},
        {0.1f, static_cast<double>(0.1f)},
        {true, 1.0},
        {false, 0.0},
    };
    for (const auto& c : cases) {
        const Result<Document> result = CoerceTo("real", c.input);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, Value(c.expected));
    }
    // NaN compares unequal to itself, so it cannot be a row in the table.
    const Result<Document> nan = CoerceTo("real", "NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan->get<double>()));
}

TEST(CoerceTo, BooleanWords) {
    // These spellings and the six below are the accepted ones. Other mixtures of case, surrounding
    // blanks and quotation marks are refused.
    for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
        EXPECT_EQ(CoerceTo("boolean", word), Value(true)) << word;
    }
    for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
        EXPECT_EQ(CoerceTo("boolean", word), Value(false)) << word;
    }
    for (const char* word : {"", "tRUE", "yes", "y", "on", "2", " true", "\"true\""}) {
        const Result<Document> result = CoerceTo("boolean", word);
        ASSERT_FALSE(result) << word;
        EXPECT_TRUE(result.error().message.ends_with("invalid syntax")) << word;
    }
    EXPECT_EQ(CoerceTo("boolean", true), Value(true));
    // A missing value counts as false here, as 0 for an integer and as empty text for a string,
    // but it is refused for real and date.
    EXPECT_EQ(CoerceTo("boolean", plist::None{}), Value(false));
}

TEST(CoerceTo, TextOfEveryKind) {
    // Reals are written without an exponent, using the fewest digits that identify the value at
    // its own precision: 0.1f gives "0.1" and 1e21 gives a 1 with 21 zeros. 16777217 does not fit
    // a float, so the literal is already 16777216. Dates show local time, offset and zone name:
    // 06:30 UTC is 07:30 at +3600 seconds. Trailing zeros of the fraction are dropped, and a zone
    // without a name repeats its offset, as -12600 seconds does with "-0330 -0330".
    const struct {
        Document input;
        const char* expected;
    } cases[] = {
        {"042", "042"},
        {true, "true"},
        {false, "false"},
        {integer(-12), "-12"},
        {integer(1), "1"},
        {Value(std::uint64_t{18446744073709551615ull}), "18446744073709551615"},
        {1.0, "1"},
        {2.0, "2"},
        {-0.5, "-0.5"},
        {0.1, "0.1"},
        {1e21, "1000000000000000000000"},
        {1.5e-7, "0.00000015"},
        {123456789.125, "123456789.125"},
        {1e23, "100000000000000000000000"},
        {-1.25e-5f, "-0.0000125"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {0.1f, "0.1"},
        {16777217.0f, "16777216"},
        {3.4028235e38f, "340282350000000000000000000000000000000"},
        {plist::Data{'a', 0, 'b'}, "a\0b"},
        {plist::None{}, ""},
        {plist::Date{1709965800, 250000000, plist::Zone::fixed(3600, "CET")}, "2024-03-09 07:30:00.25 +0100 CET"},
        {plist::Date{1709965800, 0, {}}, "2024-03-09 06:30:00 +0000 UTC"},
        {plist::Date{1709965800, 1, plist::Zone::fixed(-12600)}, "2024-03-09 03:00:00.000000001 -0330 -0330"},
        {plist::Date{-62167219200, 0, {}}, "0000-01-01 00:00:00 +0000 UTC"},
        {plist::Date{-62198755200, 0, {}}, "-0001-01-01 00:00:00 +0000 UTC"},
        {plist::Date{253402300799, 999999999, {}}, "9999-12-31 23:59:59.999999999 +0000 UTC"},
    };
    for (const auto& c : cases) {
        const Result<Document> result = CoerceTo("string", c.input);
        ASSERT_TRUE(result) << result.error().message;
        // A plain C string would end at the zero byte inside the data row, so that expectation is
        // built with its length of 3.
        const std::string expected = c.input.is<plist::Data>() ? std::string("a\0b", 3) : std::string(c.expected);
        ASSERT_TRUE(result->is<std::string_view>());
        EXPECT_EQ(*result->get<std::string_view>(), expected);
    }
    const Result<Document> tiny = CoerceTo("string", std::numeric_limits<double>::denorm_min());
    ASSERT_TRUE(tiny);
    // The smallest positive double is about 4.9e-324, and the single digit 5 is enough to identify
    // it. Written out, that is 323 zeros after the point and then the 5.
    EXPECT_EQ(*tiny, Document("0." + std::string(323, '0') + "5"));
    const Result<Document> huge = CoerceTo("string", std::numeric_limits<double>::max());
    ASSERT_TRUE(huge);
    // The largest double is about 1.8e308, which takes 309 digits without an exponent.
    EXPECT_EQ(huge->get<std::string_view>()->size(), 309u);
    EXPECT_TRUE(huge->get<std::string_view>()->starts_with("17976931348623157"));
}

TEST(CoerceTo, DateOfIntegersAndDates) {
    // Integers are seconds from the start of 1970 in UTC, and negative ones lie before it: -86400
    // is one day earlier.
    EXPECT_EQ(CoerceTo("date", integer(0)), Value(plist::Date{0, 0, {}}));
    EXPECT_EQ(CoerceTo("date", integer(-86400)), Value(plist::Date{-86400, 0, {}}));
    // This number exceeds the signed 32-bit range, so dates must not pass through the narrowing
    // used for integers.
    EXPECT_EQ(CoerceTo("date", Value(std::uint64_t{4102444800})), Value(plist::Date{4102444800, 0, {}}));
    // 2^63 is one more than a signed 64-bit count of seconds can hold. It must stop at the largest
    // count and not wrap to a negative one.
    const Result<Document> far = CoerceTo("date", Value(std::uint64_t{1} << 63));
    ASSERT_TRUE(far);
    EXPECT_EQ(far->get<plist::Date>()->seconds, std::numeric_limits<std::int64_t>::max());
    // A date passes through with its nanoseconds and zone intact.
    const plist::Date date{1709965800, 5, plist::Zone::fixed(3600, "CET")};
    EXPECT_EQ(CoerceTo("date", date), Value(date));
}

TEST(CoerceTo, KindsWithoutARuleFail) {
    const plist::Date date{0, 0, {}};
    const struct {
        const char* word;
        Document input;
        const char* failure;
    } cases[] = {
        {"integer", date,
         "unable to cast time.Date(1970, time.January, 1, 0, 0, 0, 0, time.UTC) of type time.Time to int"},
        {"integer", plist::Data{1}, "unable to cast []byte{0x1} of type []uint8 to int"},
        {"integer", plist::Array{}, "unable to cast []interface {}{} of type []interface {} to int"},
        {"integer", plist::Uid{3}, "unable to cast plist.UID(3) of type plist.UID to int"},
        {"real", plist::None{}, "unable to cast <nil> of type <nil> to float64"},
        {"real", date,
         "unable to cast time.Date(1970, time.January, 1, 0, 0, 0, 0, time.UTC) of type time.Time to float64"},
        {"real", plist::Dictionary{},
         "unable to cast map[string]interface {}{} of type map[string]interface {} to float64"},
        {"boolean", integer(1), "unable to cast 1 of type int64 to bool"},
        {"boolean", 3.9, "unable to cast 3.9 of type float64 to bool"},
        {"boolean", date,
         "unable to cast time.Date(1970, time.January, 1, 0, 0, 0, 0, time.UTC) of type time.Time to bool"},
        {"string", plist::Dictionary{{"k", Value("v")}},
         "unable to cast map[string]interface {}{\"k\":\"v\"} of type map[string]interface {} to string"},
        {"string", plist::Array{Value("a")}, "unable to cast []interface {}{\"a\"} of type []interface {} to string"},
        {"string", plist::Uid{1}, "unable to cast plist.UID(1) of type plist.UID to string"},
        {"date", 3.9, "unable to cast 3.9 of type float64 to Time"},
        {"date", true, "unable to cast true of type bool to Time"},
        {"date", plist::None{}, "unable to cast <nil> of type <nil> to Time"},
        {"date", plist::Data{}, "unable to cast []byte{} of type []uint8 to Time"},
        {"date",
         "\x01"
         "bad\"",
         "unable to parse date: \\x01bad\""},  // the text shown escaped
        {"integer", "\n1\"", "unable to cast \"\\n1\\\"\" of type string to int"},
    };
    for (const auto& c : cases) {
        const Result<Document> result = CoerceTo(c.word, c.input);
        ASSERT_FALSE(result) << c.word << " -> " << c.failure;
        EXPECT_EQ(result.error().message, c.failure);
    }
}

}  // namespace
}  // namespace orvik::parameter
