/*
 * Checks the request notation text and the legal notices line by line. Both tests pass their text
 * through linesOf and then look at lines by index, so a line added or removed shifts the ones
 * after it. Lines that end in a long address are checked by their start and last character, and
 * licence wording by a phrase inside it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/texts.h"

namespace orvik::cli {
namespace {

// A final line feed adds no empty entry: "a\n\n" gives "a" and "", while "a\nb" gives "a" and "b".
// Empty text gives no lines. The strings are copies, independent of the view.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.emplace_back(text);  // unterminated last line
            break;
        }
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

TEST(RequestNotationText, TwentySevenLinesAsPublished) {
    const std::string_view text = requestNotationText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = linesOf(text);
    // Fatal, because the indexes up to 26 below exist only with 27 lines.
    ASSERT_EQ(lines.size(), 27u);
    // Three of these lines hold nothing but blanks or a tab. They are part of the expected text,
    // so stripping trailing whitespace here breaks the comparison.
    const std::vector<std::string> fixed = {
        "",
        "# Request Notation",
        "",
        "One or more requests can be appended to the command line. These requests",
        "are sent to the client after connection. The results are collected and",
        "printed as a list.",
        "",
        "A single, simple request:",
        "",
        "  ./orvik build.revision",
        "   ",
        "Two simple requests:",
        "   ",
        "  ./orvik build.version build.revision",
        "",
        "Requests can have parameters. Parameters are associated with the prior",
        "request. Parameters should be coerced or read from a structured source:",
        "",
        "A request with a coerced boolean parameter:",
        "",
        "  ./orvik scheduler.setenabled enabled:boolean=true",
        "\t",
        "A request with a parameter read from a structured source:",
        "",
    };
    for (std::size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(lines[i], fixed[i]) << "line " << i + 1;

    // The 24 fixed lines fill indexes 0 to 23, so the example is next.
    const std::string& example = lines[24];
    const std::string start = "  ./orvik eventstore.store events=(plist:https://";
    EXPECT_EQ(example.substr(0, start.size()), start);
    EXPECT_EQ(example.back(), ')');
    EXPECT_EQ(lines[25], "");
    const std::string docs = "Full documentation is available at <https://";
    EXPECT_EQ(lines[26].substr(0, docs.size()), docs);
    EXPECT_EQ(lines[26].back(), '>');
}

TEST(LegalText, OwnershipThenOneSectionPerLinkedComponent) {
    const std::vector<std::string> lines = linesOf(legalText());
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[0], "orvik 5.10.0");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "# Legal Notices");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(legalText().back(), '\n');

    std::vector<std::string> sections;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // "# Legal Notices" has a blank after its first mark and does not match.
        if (lines[i].starts_with("## ")) {
            sections.push_back(lines[i].substr(3));
            EXPECT_EQ(lines[i - 1], "") << lines[i];
            EXPECT_EQ(lines[i + 1], "") << lines[i];
            EXPECT_FALSE(lines[i + 2].empty()) << lines[i];
        }
    }
    // Whole vectors are compared, so a missing, extra or reordered section fails.
    const std::vector<std::string> components = {"OpenSSL", "curl", "fmt", "nlohmann-json", "Asio"};
    EXPECT_EQ(sections, components);
    const std::string_view text = legalText();
    EXPECT_NE(text.find("Apache License"), std::string_view::npos);
    EXPECT_NE(text.find("Boost Software License - Version 1.0"), std::string_view::npos);
}

}  // namespace
}  // namespace orvik::cli
