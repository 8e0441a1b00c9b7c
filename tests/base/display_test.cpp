// The one way outside and local text is shown: what a terminal would act on
// becomes a visible escape, ordinary text stays as it is.
#include <string>

#include <gtest/gtest.h>

#include "base/display.h"

namespace orvik {
namespace {

struct ShownCase {
    std::string text;
    std::string line;    // display::line
    std::string lines;   // display::lines
    std::string quoted;  // display::quoted
};

const ShownCase kShownCases[] = {
    // Ordinary text, any script, is unchanged (quoted only gains its quotes).
    {"build.version", "build.version", "build.version", "\"build.version\""},
    {"Grüße, 世界 😀 office-1.local.", "Grüße, 世界 😀 office-1.local.", "Grüße, 世界 😀 office-1.local.",
     "\"Grüße, 世界 😀 office-1.local.\""},
    {"", "", "", "\"\""},
    // Quotes and backslashes are escaped only inside quotes.
    {"a \"b\" \\c", "a \"b\" \\c", "a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
    // Tab stays in lines; line feed only in lines().
    {"a\tb\nc", "a\tb\\nc", "a\tb\nc", "\"a\\tb\\nc\""},
    // C0 controls and DEL.
    {"\x1b]0;owned\x07 \r\b\f\v", "\\x1b]0;owned\\a \\r\\b\\f\\v", "\\x1b]0;owned\\a \\r\\b\\f\\v",
     "\"\\x1b]0;owned\\a \\r\\b\\f\\v\""},
    {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f", "nul\\x00del\\x7f", "\"nul\\x00del\\x7f\""},
    // C1 controls: CSI, NEL, the first and the last.
    {"\xc2\x9b"
     "31m \xc2\x85 \xc2\x80\xc2\x9f",
     "\\u009b31m \\u0085 \\u0080\\u009f", "\\u009b31m \\u0085 \\u0080\\u009f", "\"\\u009b31m \\u0085 \\u0080\\u009f\""},
    // Bidi controls: embeddings and overrides, isolates, marks, the Arabic letter mark.
    {"\u202a\u202b\u202c\u202d\u202e \u2066\u2067\u2068\u2069 \u200e\u200f \u061c",
     "\\u202a\\u202b\\u202c\\u202d\\u202e \\u2066\\u2067\\u2068\\u2069 \\u200e\\u200f \\u061c",
     "\\u202a\\u202b\\u202c\\u202d\\u202e \\u2066\\u2067\\u2068\\u2069 \\u200e\\u200f \\u061c",
     "\"\\u202a\\u202b\\u202c\\u202d\\u202e \\u2066\\u2067\\u2068\\u2069 \\u200e\\u200f \\u061c\""},
    // Other invisible characters: line separators, byte order mark, private use.
    {"\u2028\ufeff\ue000", "\\u2028\\ufeff\\ue000", "\\u2028\\ufeff\\ue000", "\"\\u2028\\ufeff\\ue000\""},
    // Bytes that are not UTF-8: stray, truncated, overlong, a surrogate.
    {"\xff \xc3 \xc0\xaf \xed\xa0\x80", "\\xff \\xc3 \\xc0\\xaf \\xed\\xa0\\x80",
     "\\xff \\xc3 \\xc0\\xaf \\xed\\xa0\\x80", "\"\\xff \\xc3 \\xc0\\xaf \\xed\\xa0\\x80\""},
};

TEST(Display, EscapesWhatATerminalWouldActOn) {
    for (const ShownCase& c : kShownCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(display::line(c.text), c.line);
        EXPECT_EQ(display::lines(c.text), c.lines);
        EXPECT_EQ(display::quoted(c.text), c.quoted);
    }
}

// Sinks escape whole messages that may hold parts escaped already: showing
// a shown text again changes nothing.
TEST(Display, ShowingAgainChangesNothing) {
    for (const ShownCase& c : kShownCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(display::line(c.line), c.line);
        EXPECT_EQ(display::line(c.quoted), c.quoted);
        EXPECT_EQ(display::lines(c.lines), c.lines);
        EXPECT_EQ(display::line(display::excerpt(c.text, 7)), display::excerpt(c.text, 7));
    }
}

TEST(Display, ExcerptsStopAtTheLimitBetweenEscapes) {
    const std::string ten = "abcdefghij";
    EXPECT_EQ(display::excerpt(ten, 10), ten);  // at the bound
    EXPECT_EQ(display::excerpt(ten, 9), "abcdefghi...");
    EXPECT_EQ(display::quotedExcerpt(ten, 10), "\"abcdefghij\"");
    EXPECT_EQ(display::quotedExcerpt(ten, 9), "\"abcdefghi\"...");
    // The limit counts escaped bytes; an escape or a character is never split.
    EXPECT_EQ(display::excerpt("\x1b\x1b\x1b", 8), "\\x1b\\x1b...");
    EXPECT_EQ(display::excerpt("\x1b\x1b\x1b", 12), "\\x1b\\x1b\\x1b");
    EXPECT_EQ(display::excerpt("ab世界", 4), "ab...");
    EXPECT_EQ(display::excerpt("ab世界", 5), "ab世...");
    EXPECT_EQ(display::excerpt("", 0), "");
    EXPECT_EQ(display::excerpt("a", 0), "...");

    // A long text costs the excerpt only: the default limit and a little.
    const std::string huge(1 << 20, '\x1b');
    EXPECT_LE(display::excerpt(huge).size(), display::kExcerptBytes + 3);
    EXPECT_LE(display::quotedExcerpt(huge).size(), display::kExcerptBytes + 5);

    std::string out = "x=";
    EXPECT_TRUE(display::appendQuoted(out, "ok", 2));
    EXPECT_FALSE(display::appendQuoted(out, "long", 2));
    EXPECT_EQ(out, "x=\"ok\"\"lo\"...");
}

TEST(Display, ShortenedKeepsBothEndsOfALongMessage) {
    EXPECT_EQ(display::shortened("short message", 13), "short message");
    const std::string token(1 << 20, 'a');
    const std::string message = "syntax error; last read: '\"" + token + "\\q'; expected end";
    const std::string shown = display::shortened(message, 90);
    EXPECT_EQ(shown, "syntax error; last read: '\"" + std::string(33, 'a') + "..." + std::string(13, 'a') +
                         "\\q'; expected end");
    // Cut between characters, never inside one.
    const std::string wide = "\u4e16" + std::string(10, 'x') + "\u754c\u754c\u754c\u754c";
    for (std::size_t limit = 3; limit < wide.size(); ++limit) {
        const std::string cut = display::shortened(wide, limit);
        SCOPED_TRACE(cut);
        EXPECT_EQ(display::line(cut).find("\\x"), std::string::npos);
        EXPECT_LE(cut.size(), limit + 3);
    }
}

}  // namespace
}  // namespace orvik
