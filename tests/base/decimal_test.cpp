/*
 * Table tests for three decimal scanners: a read of a fixed-width field, a fraction turned into
 * nanoseconds and a count of the digits from a position on. Each test walks its rows and streams
 * the input into the failure message, so a failing row names itself.
 */
#include <cstdint>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "base/decimal.h"

namespace orvik {
namespace {

TEST(DecimalFixed, ReadsExactlyTheCountAsked) {
    struct Case {
        std::string_view text;
        std::size_t pos, count;
        std::optional<std::uint32_t> value;
    };
    // A sign or a space inside the field makes the whole read fail, as a letter does. The row with
    // a NUL passes its length, since a string_view built from the literal alone would stop before
    // that byte.
    const Case cases[] = {
        {"2024", 0, 4, 2024},
        {"x07y", 1, 2, 7},
        {"123456", 2, 3, 345},  // digits after the field are not its business
        {"999999999", 0, 9, 999'999'999},
        {"12", 0, 0, 0},  // no digits asked: nothing to fail
        {"12", 2, 0, 0},
        {"12", 0, 3, std::nullopt},  // the text ends one short
        {"12", 1, 2, std::nullopt},
        {"12", 3, 1, std::nullopt},  // a position past the end
        {"1a2", 0, 3, std::nullopt},
        {"-12", 0, 3, std::nullopt},
        {"+12", 0, 3, std::nullopt},
        {" 12", 0, 3, std::nullopt},
        {"1\xD9\xA3", 0, 2, std::nullopt},  // a non-ASCII digit (Arabic-Indic three)
        {std::string_view("1\0", 2), 0, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decimal::fixed(c.text, c.pos, c.count), c.value) << c.text << " at " << c.pos << " x" << c.count;
    }
}

TEST(DecimalFraction, NanosecondsOfTheFirstNineDigits) {
    struct Case {
        std::string_view digits;
        std::int32_t nanos;
    };
    // Missing places count as zeros on the right: "25" is 0.25 s, hence 250'000'000.
    const Case cases[] = {
        {"", 0},
        {"5", 500'000'000},
        {"25", 250'000'000},
        {"000000001", 1},
        {"999999999", 999'999'999},
        {"0000000019", 1},  // the tenth digit is dropped, not rounded
        {"9999999999999", 999'999'999},
        {"123456789123", 123'456'789},
    };
    for (const Case& c : cases) EXPECT_EQ(decimal::nanosOfFraction(c.digits), c.nanos) << c.digits;
}

TEST(DecimalRun, CountsTheDigitsAtAPosition) {
    struct Case {
        std::string_view text;
        std::size_t pos, run;
    };
    // A position equal to the length gives 0.
    const Case cases[] = {{"", 0, 0},     {"12.5", 0, 2}, {"12.5", 2, 0},
                          {"12.5", 3, 1}, {"12.5", 4, 0}, {"0123456789x", 0, 10}};
    for (const Case& c : cases) EXPECT_EQ(decimal::digitRun(c.text, c.pos), c.run) << c.text << " at " << c.pos;
}

}  // namespace
}  // namespace orvik
