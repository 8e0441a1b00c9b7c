#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/ascii.h"
#include "base/bool_words.h"
#include "base/civil.h"
#include "base/rfc3339.h"

namespace orvik {
namespace {

TEST(Ascii, FoldsOnlyTheAsciiLetters) {
    // Bytes of "Ä" (C3 84) and the byte after 'Z' must stay as they are.
    EXPECT_EQ(ascii::lowered("Host.LOCAL.\xC3\x84[Z]"), "host.local.\xC3\x84[z]");
    EXPECT_TRUE(ascii::equalsIgnoringCase("InFinity", "infinity"));
    EXPECT_FALSE(ascii::equalsIgnoringCase("inf", "infinity"));
    EXPECT_FALSE(ascii::equalsIgnoringCase("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(ascii::equalsIgnoringCase("[", "{"));  // '[' is 'Z' + 1, '{' is 'z' + 1
}

TEST(BoolWords, TakesTheListedSpellingsOnly) {
    for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(parseBoolWord(word), true) << word;
    for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(parseBoolWord(word), false) << word;
    for (const char* word : {"", "yes", "tRUE", "true ", "01"}) EXPECT_EQ(parseBoolWord(word), std::nullopt) << word;
}

TEST(Rfc3339, Formats) {
    struct Case {
        std::int64_t seconds;
        std::int32_t nanos, offset;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {1718949685, 0, 0, "2024-06-21T06:01:25Z"},
        {1718949685, 500'000'000, 0, "2024-06-21T06:01:25.5Z"},
        {1718949685, 1, 0, "2024-06-21T06:01:25.000000001Z"},
        {1718949685, 0, -12600, "2024-06-21T02:31:25-03:30"},
        {1718949685, 0, 20700, "2024-06-21T11:46:25+05:45"},
        {1718949685, 0, 59, "2024-06-21T06:02:24+00:00"},  // seconds of an offset: shown as whole minutes
        {-1, 0, 3600, "1970-01-01T00:59:59+01:00"},
        {-62167219200, 0, 0, "0000-01-01T00:00:00Z"},
        {-62167219201, 0, 0, std::nullopt},
        {253402300799, 0, 0, "9999-12-31T23:59:59Z"},
        {253402300799, 0, 1, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), 0, 86399, std::nullopt},
        {std::numeric_limits<std::int64_t>::min(), 0, -86399, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(formatRfc3339(c.seconds, c.nanos, c.offset), c.text) << c.seconds;
}

TEST(Civil, FieldsAtAnOffsetCarryIntoTheDay) {
    const civil::Fields f = civil::fieldsAt(1709942399, 3600);  // 2024-03-08T23:59:59Z
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.month, 3u);
    EXPECT_EQ(f.day, 9u);
    EXPECT_EQ(f.hour, 0u);
    EXPECT_EQ(f.minute, 59u);
    EXPECT_EQ(f.second, 59u);
}

}  // namespace
}  // namespace orvik
