// The kinds of solar event: canonical names, accepted names and failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "suntrigger/at.h"

namespace orvik::suntrigger {
namespace {

// Passes the bytes with an explicit length, so a NUL inside the text counts as part of it.
Result<void> unmarshal(At& at, const std::string& text) {
    return at.UnmarshalText({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(At, CanonicalTextsReadAndPrintAlike) {
    // Each name's index is its numeric kind, 0 for astronomical dawn up to 7 for astronomical
    // dusk, so the order here must follow the values.
    const std::vector<std::string> canonical = {"astronomical dawn", "nautical dawn",    "dawn",
                                                "sunrise",           "sunset",           "dusk",
                                                "nautical dusk",     "astronomical dusk"};
    for (std::int32_t value = 0; value < 8; ++value) {
        const std::string& text = canonical[static_cast<std::size_t>(value)];
        EXPECT_EQ(At(value).String(), text);
        const Result<std::string> marshalled = At(value).MarshalText();
        EXPECT_EQ(marshalled, text);

        // Starts from a different kind than the one read: 7 - value never equals value, as 7 is
        // odd. For value 3 it starts at 4, so a SetString that succeeds without storing anything
        // is noticed.
        At read(7 - value);
        ASSERT_TRUE(read.SetString(text)) << text;
        EXPECT_EQ(read.value, value);
        At unmarshalled;
        ASSERT_TRUE(unmarshal(unmarshalled, text)) << text;
        EXPECT_EQ(unmarshalled.value, value);
    }
    EXPECT_EQ(At().value, At::AstronomicalDawn);  // the zero kind
}

TEST(At, FurtherNamesReadAsExistingKindsAndPrintCanonically) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"night end", "astronomical dawn"},
        {"night begin", "astronomical dusk"},
        {"sunrise limit", "sunrise"},
        {"sunset limit", "sunset"},
    };
    for (const auto& [name, canonical] : cases) {
        // Dusk is none of the four expected kinds, so a match below proves that the name was
        // stored.
        At at(At::Dusk);
        ASSERT_TRUE(at.SetString(name)) << name;
        EXPECT_EQ(at.String(), canonical);
        At viaBytes;
        ASSERT_TRUE(unmarshal(viaBytes, name)) << name;
        EXPECT_EQ(viaBytes, at);
    }
}

TEST(At, OtherTextsFailAndLeaveTheKindUnchanged) {
    // The text as the failure shows it: controls escaped.
    const std::vector<std::pair<std::string, std::string>> rejected = {
        {"Sunrise", "Sunrise"},
        {" sunrise", " sunrise"},
        {"sunrise ", "sunrise "},
        {"", ""},
        {"3", "3"},
        {"civil dawn", "civil dawn"},
        {"civil dusk", "civil dusk"},
        {"SUNSET", "SUNSET"},
        {"night", "night"},
        {"nautical  dawn", "nautical  dawn"},
        {std::string("dawn\0", 5), "dawn\\x00"},
        {"sunrise\n", "sunrise\\n"},
        {"\x1b]0;owned\a\xc2\x9b\u202e", "\\x1b]0;owned\\a\\u009b\\u202e"},
    };
    // The NUL case gives its length of 5, because a string built from the bare literal would stop
    // at the NUL and become the accepted name "dawn".
    for (const auto& [text, shown] : rejected) {
        // A kind other than zero shows both a partial write and a reset to the default.
        At at(At::NauticalDusk);
        const Result<void> set = at.SetString(text);
        ASSERT_FALSE(set) << text;
        // No space follows the colon, so the blank seen for " sunrise" comes from the input
        // itself.
        EXPECT_EQ(set.error().message, "[At] unknown string value:" + shown);
        EXPECT_EQ(at.value, At::NauticalDusk);

        const Result<void> unmarshalled = unmarshal(at, text);
        ASSERT_FALSE(unmarshalled) << text;
        EXPECT_EQ(unmarshalled.error().message, "[At] unknown string value:" + shown);
        EXPECT_EQ(at.value, At::NauticalDusk);
    }
}

TEST(At, ValuesOutsideTheEightHaveNoName) {
    // Construction takes these values as they are, and the range shows up when the kind is
    // printed. 8 and -1 lie just outside 0 to 7.
    for (std::int32_t value : {8, -1, 100, INT32_MIN, INT32_MAX}) {
        const At at(value);
        ASSERT_FALSE(at.String()) << value;
        EXPECT_EQ(at.String().error().message, "unimplemented String() case for At");
        ASSERT_FALSE(at.MarshalText()) << value;
        EXPECT_EQ(at.MarshalText().error().message, "unimplemented String() case for At");
    }
}

}  // namespace
}  // namespace orvik::suntrigger
