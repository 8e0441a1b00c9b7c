/*
 * Exercises the Result type: comparison, conversion from std::expected, copying, and the two
 * macros that hand a failure to the caller. Two small helpers, one returning a value and one
 * returning nothing, produce successes and failures on demand for most of the tests.
 */
#include "base/result.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvik {
namespace {

// Fails for negative input with the number in the message, so two failures can be equal or
// different.
Result<int> number(int value) {
    if (value < 0) return fail("negative: " + std::to_string(value));
    return value;
}

Result<void> check(bool ok) {
    if (!ok) return fail("refused");
    return {};
}

TEST(Result, ComparesWithResultsValuesAndFailures) {
    struct Case {
        const char* what;
        bool got, want;
    };
    // Failures are equal when their messages are, and a failure never equals a value, even the -3
    // that caused it. The mixed rows also require comparison with a bare value on either side, a
    // wider value type and std::expected.
    const Case cases[] = {
        {"equal values", number(1) == number(1), true},
        {"other values", number(1) == number(2), false},
        {"equal failures", number(-1) == number(-1), true},
        {"other failures", number(-1) == number(-2), false},
        {"value and failure", number(1) == number(-1), false},
        {"with a value", number(3) == 3, true},
        {"value on the left", 3 == number(3), true},
        {"failure with a value", number(-3) == -3, false},
        {"with a failure", number(-3) == fail("negative: -3"), true},
        {"wider value type", Result<long>(number(4)) == number(4), true},
        {"both succeeded", check(true) == check(true), true},
        {"success and failure", check(true) == check(false), false},
        {"equal void failures", check(false) == check(false), true},
        {"with the standard type", number(5) == std::expected<int, Error>(5), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Result, ConvertsFromTheStandardTypeAndCopies) {
    const std::expected<std::string, Error> plain = std::unexpected(Error("lost"));
    const Result<std::string> wrapped = plain;
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().message, "lost");

    // A result of bool is copied as a result, not read as its value.
    const Result<bool> no = false;
    const Result<bool> copy = no;
    ASSERT_TRUE(copy);
    EXPECT_FALSE(*copy);
    const Result<bool> failed = fail("x");
    // If the failure were read as a truth value, this would be a successful result holding false,
    // and the check would fail.
    EXPECT_FALSE(Result<bool>(failed));
}

// Pass-throughs written with the helpers; `steps` records how far they got.
Result<std::unique_ptr<int>> doubled(int value, std::vector<std::string>& steps) {
    ORVIK_TRY(const int first, number(value));
    steps.push_back("first");
    ORVIK_TRY_VOID(check(first != 7));
    steps.push_back("checked");
    // A unique_ptr can't be copied, so this compiles only if the macro moves the value out of the
    // result.
    ORVIK_TRY(auto owned, Result<std::unique_ptr<int>>(std::make_unique<int>(first * 2)));
    return owned;
}

TEST(Result, TryPassesTheFailureUpUnchangedAndStops) {
    struct Case {
        int input;
        std::string failure;  // empty: succeeds with twice the input
        std::vector<std::string> steps;
    };
    // 4 passes both checks and gives 8. -4 fails in number before any step is recorded, and 7 is
    // refused by check after the first.
    const Case cases[] = {
        {4, "", {"first", "checked"}},
        {-4, "negative: -4", {}},
        {7, "refused", {"first"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> steps;
        const auto got = doubled(c.input, steps);
        // The recorded steps prove that nothing ran after the failing line, which the message
        // alone wouldn't show.
        EXPECT_EQ(steps, c.steps) << c.input;
        if (c.failure.empty()) {
            ASSERT_TRUE(got) << c.input;
            EXPECT_EQ(**got, c.input * 2);
        } else {
            ASSERT_FALSE(got) << c.input;
            EXPECT_EQ(got.error().message, c.failure);
        }
    }
}

TEST(Result, TryEvaluatesItsExpressionOnce) {
    int calls = 0;
    auto counted = [&]() -> Result<void> {
        // The comma expression counts each evaluation. A macro that repeated its argument, once to
        // test and once to unwrap, would push the total above 2.
        ORVIK_TRY(const int value, (++calls, number(1)));
        ORVIK_TRY_VOID((++calls, check(value == 1)));
        return {};
    };
    EXPECT_TRUE(counted());
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace orvik
