// The literal that failure texts quote: whole for the values people send,
// bounded for whatever a peer or a file holds.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "plist/describe.h"

namespace orvik::plist::test {
namespace {

TEST(Literal, SmallValuesInFull) {
    const std::vector<std::uint8_t> bytes = {0x0, 0x1f, 0xff};
    const Dictionary empty;
    const std::vector<Value> elements = {Value("a\x1b\xc2\x9b"), I(-3),       U(7),    Value(1.5),
                                         Value(float(0.1)),      Value(true), Value(), Value(Uid{4}),
                                         Value(Data(bytes)),     utcDate(0)};
    EXPECT_EQ(literal(Value(Array(elements))),
              "[]interface {}{\"a\\x1b\\u009b\", -3, uint64(7), 1.5, float32(0.1), true, interface {}(nil), "
              "plist.UID(4), []byte{0x0, 0x1f, 0xff}, time.Date(1970, time.January, 1, 0, 0, 0, 0, time.UTC)}");
    const Dictionary entries{{"k\n", Value("v")}, {"n", empty}};
    EXPECT_EQ(literal(Value(entries)), "map[string]interface {}{\"k\\n\":\"v\", \"n\":map[string]interface {}{}}");
    EXPECT_EQ(literal(Value()), "<nil>");
}

// At the budget the literal is whole; one byte more and the rest is "...".
TEST(Literal, BudgetIsKeptAtTheBoundAndJustPast) {
    const std::vector<std::uint8_t> bytes(10, 0x5a);
    const Value data = Value(Data(bytes));
    const std::string whole = literal(data, 1000);
    ASSERT_EQ(whole, "[]byte{0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a}");
    EXPECT_EQ(literal(data, whole.size()), whole);
    EXPECT_EQ(literal(data, whole.size() - 1), "[]byte{0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, ...}");

    const Value text = Value("abcdef");
    EXPECT_EQ(literal(text, 8), "\"abcdef\"");
    EXPECT_EQ(literal(text, 7), "\"abcde\"...");

    const std::vector<Value> numbers = {I(1), I(2), I(3)};
    const Value array = Value(Array(numbers));
    const std::string three = literal(array, 1000);
    ASSERT_EQ(three, "[]interface {}{1, 2, 3}");
    EXPECT_EQ(literal(array, three.size()), three);
    EXPECT_EQ(literal(array, three.size() - 2), "[]interface {}{1, 2, ...}");

    const Dictionary entries{{"key", Value("value")}, {"other", I(1)}};
    const Value dictionary = Value(entries);
    const std::string both = literal(dictionary, 1000);
    ASSERT_EQ(both, "map[string]interface {}{\"key\":\"value\", \"other\":1}");
    EXPECT_EQ(literal(dictionary, both.size()), both);
    EXPECT_EQ(literal(dictionary, both.size() - 1), "map[string]interface {}{\"key\":\"value\", ...}");
    EXPECT_EQ(literal(dictionary, 26), "map[string]interface {}{...}");
    EXPECT_EQ(literal(dictionary, 29), "map[string]interface {}{\"ke\"...}");

    // Cut inside a nested element: its own marker stays, the outer one follows.
    const std::vector<Value> inner = {data, data};
    EXPECT_EQ(literal(Value(Array(inner)), 40), "[]interface {}{[]byte{0x5a, 0x5a, 0x5a, ...}, ...}");
}

// A reply of 20 KB may hold thousands of references to one large value:
// the literal shows the start of it and visits no more.
TEST(Literal, ReferencesToOneLargeValueStayWithinTheBudget) {
    const std::vector<std::uint8_t> blob(16 * 1024, 0x5a);
    const std::vector<Value> references(4000, Value(Data(blob)));
    const Value bomb = Value(Array(references));
    const std::string shown = literal(bomb);
    EXPECT_LE(shown.size(), display::kExcerptBytes + 16);
    EXPECT_TRUE(shown.starts_with("[]interface {}{[]byte{0x5a, 0x5a, ")) << shown;
    EXPECT_TRUE(shown.ends_with(", ...}, ...}")) << shown;

    const Dictionary nested{{"response", bomb}};
    EXPECT_LE(literal(Value(nested)).size(), display::kExcerptBytes + 16);
    const std::string longText(4 << 20, '\x1b');
    const std::string text = literal(Value(std::string_view(longText)));
    EXPECT_LE(text.size(), display::kExcerptBytes + 5);
    EXPECT_TRUE(text.ends_with("\\x1b\"...")) << text;
    // A key is quoted within the budget too.
    const Dictionary longKey{{std::string_view(longText), I(1)}};
    EXPECT_LE(literal(Value(longKey)).size(), display::kExcerptBytes + 30);
}

// Nesting is shown only as deep as the budget reaches: bounded output and
// bounded recursion, however deep the value.
TEST(Literal, DeepNestingStopsAtTheBudget) {
    const Document deep = nestedArrays(5000);
    const std::string shown = literal(deep);
    EXPECT_LE(shown.size(), 2 * display::kExcerptBytes);
    EXPECT_NE(shown.find("..."), std::string::npos);
    EXPECT_TRUE(shown.ends_with("}}}")) << shown;
}

}  // namespace
}  // namespace orvik::plist::test
