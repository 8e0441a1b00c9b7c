// What the built program shows of outside and local text: escaped at every
// sink (browse lines, the option parser's messages, the sun-trigger's
// failure texts, the log), and bounded where a failure quotes a value read
// from a file, so that a small file cannot make a huge failure.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/modes.h"
#include "plist/plist.h"
#include "support/run_process.h"

namespace orvik::cli {
namespace {

using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;
using orvik::testing::runOrvikMeasured;

// Peak memory allowed to a run here; before, the 20 KB file below made a
// failure text of 393 MB and a peak of 1.5 GB.
constexpr long kShownPeakCapKiB = 64 * 1024;

std::string shownTextsFile(const std::string& name, const std::string& bytes) {
    const std::string path = ::testing::TempDir() + "orvik_shown_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A byte a terminal acts on (line feeds between lines and tabs aside).
bool rawControls(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f) return true;
    }
    return text.find("\xc2\x9b") != std::string::npos || text.find("\u202e") != std::string::npos ||
           text.find("\xff") != std::string::npos;
}

std::size_t longestLine(const std::string& text) {
    std::size_t longest = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) longest = std::max(longest, line.size());
    return longest;
}

// Scripts read these lines back as URLs: ordinary names, whatever their
// script or presentation escapes, are printed exactly as announced.
TEST(BrowseLine, OrdinaryNamesUnchangedControlsEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"office.local.", "dnssd://office.local.\n"},
        {"büro-2.local.", "dnssd://büro-2.local.\n"},
        {"a\\.b\\032c.local.", "dnssd://a\\.b\\032c.local.\n"},  // presentation form stays
        {"\xc2\x9b"
         "2J.local.",
         "dnssd://\\u009b2J.local.\n"},  // C1 CSI
        {"evil\u202elacol.local.", "dnssd://evil\\u202elacol.local.\n"},
        {"\u2066x\u2069\u200f.local.", "dnssd://\\u2066x\\u2069\\u200f.local.\n"},
        {"bad\xff\xc3.local.", "dnssd://bad\\xff\\xc3.local.\n"},
        {"raw\x1b\n.local.", "dnssd://raw\\x1b\\n.local.\n"},
    };
    for (const auto& [host, line] : cases) EXPECT_EQ(browseLine(host), line) << host;
}

// The option parser's message quotes the word as typed; the usage text
// names the program as invoked. Both escaped.
TEST(ShownTexts, OptionParserMessagesShowTheWordEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-\x1b]0;owned\x07", "flag provided but not defined: -\\x1b]0;owned\\a"},
        {"--=\xc2\x9b"
         "1A",
         "bad flag syntax: --=\\u009b1A"},
        {"-verbose=\u202e", "invalid boolean value \"\\u202e\" for -verbose: parse error"},
    };
    for (const auto& [word, message] : cases) {
        const ProcessResult run = runOrvik({word});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.starts_with(message + "\nUsage of ")) << run.err.substr(0, 120);
        EXPECT_FALSE(rawControls(run.err)) << run.err.substr(0, 120);
    }
}

TEST(ShownTexts, SunTriggerFailuresShowTheQuestionEscapedAndBounded) {
    struct Case {
        std::string input, err;
    };
    const std::string longTime(3 << 20, 'a');
    const std::vector<Case> cases = {
        {"{\"at\":\"\\u001b]0;owned\\u0007\\u009b\\u202e\"}",
         "[At] unknown string value:\\x1b]0;owned\\a\\u009b\\u202e"},
        {"{\"time\":\"\\u001b[2J\"}", "parsing time \"\\x1b[2J\" as RFC 3339: not in the form YYYY-MM-DDTHH:MM:SS"},
        {"{\"time\":\"" + longTime + "\"}",
         "parsing time \"" + std::string(400, 'a') + "\"... as RFC 3339: not in the form YYYY-MM-DDTHH:MM:SS"},
        {"{\"at\":\"" + longTime + "\"}", "[At] unknown string value:" + std::string(400, 'a') + "..."},
        {"{\"offset\":1." + std::string(3 << 20, '0') + "5}",
         "json: cannot unmarshal number 1." + std::string(398, '0') + "... into field \"offset\" of type int32"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = runOrvik({"-sun-trigger"}, c.input);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    // A syntax fault deep in a long token: the text stays short.
    const ProcessResult run = runOrvik({"-sun-trigger"}, "{\"time\":\"" + longTime + "\\q\"}");
    EXPECT_EQ(run.status, 2);
    EXPECT_LT(run.err.size(), 500u) << run.err.substr(0, 200);
}

// Values read from files for a parameter: a failure quotes an excerpt of
// the value, escaped, whatever the file holds; the run stays small.
TEST(ShownTexts, SourceFailuresQuoteABoundedExcerpt) {
    // 20 KB holding 4 000 references to one 16 KiB data value.
    const std::vector<std::uint8_t> blob(16 * 1024, 0x5a);
    const std::vector<plist::Value> references(4000, plist::Value(plist::Data(blob)));
    const auto expanding = plist::encodeBinary(plist::Array(references));
    ASSERT_TRUE(expanding);
    ASSERT_LT(expanding->size(), 40u * 1024);
    const std::string plistFile = shownTextsFile("references.plist", *expanding);
    const std::string controls = "\x1b]0;owned\x07\xc2\x9b\u202e\xff";
    const std::string textFile = shownTextsFile("controls.txt", controls + std::string(4 << 20, 'x'));
    const std::string jsonFile = shownTextsFile("bad.json", "\"" + std::string(4 << 20, 'j') + "\\q\"");
    const std::string escaped = "\\x1b]0;owned\\a\\u009b\\u202e\\xff";
    struct Case {
        std::string word;
        std::string begins;  // how the failure begins, after "invalid arguments: "
    };
    const std::vector<Case> cases = {
        {"p:integer=(plist:file://" + plistFile + ")",
         "invalid coercion: unable to cast []interface {}{[]byte{0x5a, 0x5a, "},
        {"p:string=(plist:file://" + plistFile + ")", "invalid coercion: unable to cast []interface {}{[]byte{"},
        {"p:date=(text:file://" + textFile + ")", "invalid coercion: unable to parse date: " + escaped + "xxx"},
        {"p:boolean=(text:file://" + textFile + ")", "invalid coercion: ParseBool: parsing \"" + escaped + "xxx"},
        {"p:integer=(text:file://" + textFile + ")", "invalid coercion: unable to cast \"" + escaped + "xxx"},
        {"p=(json:file://" + jsonFile + ")", "invalid parameter: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const ProcessResult run = runOrvikMeasured({"-verbose", "x", c.word});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(" invalid arguments: " + c.begins), std::string::npos) << run.err.substr(0, 300);
        EXPECT_LT(longestLine(run.err), 700u);
        EXPECT_FALSE(rawControls(run.err));
        if (orvik::testing::kPeakMemoryMeaningful) {
            EXPECT_LT(run.peakKiB, kShownPeakCapKiB);
        }
    }
    for (const std::string& path : {plistFile, textFile, jsonFile}) std::remove(path.c_str());
}

// A JSON source that fails on a huge number costs no more than one that
// reads a text as long (the library's failure carried the whole number: a
// 50 MB one peaked at 390 MB against 150 MB for a 50 MB text).
TEST(ShownTexts, AFailingJsonSourceCostsNoMoreThanASucceedingOne) {
    const std::size_t size = 8 << 20;
    const std::string bad = shownTextsFile("number.json", std::string(size, '9'));
    const std::string good = shownTextsFile("text.json", "\"" + std::string(size, '9') + "\"");
    const ProcessResult failed = runOrvikMeasured({"-verbose", "x", "p=(json:file://" + bad + ")"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("invalid parameter: JSON: number out of range at line 1, column 1 (byte 1)"),
              std::string::npos)
        << failed.err.substr(0, 300);
    const ProcessResult succeeded =
        runOrvikMeasured({"-to-file-configuration", "/dev/null", "x", "p=(json:file://" + good + ")"});
    EXPECT_EQ(succeeded.status, 0) << succeeded.err;
    if (orvik::testing::kPeakMemoryMeaningful) {
        EXPECT_LE(failed.peakKiB, succeeded.peakKiB) << failed.peakKiB << " KiB failing";
    }
    for (const std::string& path : {bad, good}) std::remove(path.c_str());
}

// A file of `head`, `unit` `count` times and `tail`, written in pieces so
// that this process's own peak (which a child's counts) stays small.
std::string shownTextsRepeatedFile(const std::string& name, const std::string& head, const std::string& unit,
                                   std::size_t count, const std::string& tail) {
    const std::string path = ::testing::TempDir() + "orvik_shown_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream out(path, std::ios::binary);
    out << head;
    std::string block;
    for (std::size_t i = 0; i < 4096 && i < count; ++i) block += unit;
    for (std::size_t left = count; left > 0;) {
        const std::size_t n = std::min<std::size_t>(left, 4096);
        out.write(block.data(), static_cast<std::streamsize>(n * unit.size()));
        left -= n;
    }
    out << tail;
    return path;
}

// A JSON source failing after long sound content (a long text, key, run of
// elements, nesting, number, white space; a fault inside a long text too)
// costs about what that content costs read whole: the failure was worded
// by reading the text again with the library, whose lexer kept its last
// token and copies of it (50 MB of text and a stray byte peaked at 341 MB
// against 124 MB for the text alone).
TEST(ShownTexts, AJsonSourceFailingAfterLongSoundContentCostsNoMoreThanReadingIt) {
    // Under AddressSanitizer only the texts are checked: a smaller input does.
    const std::size_t size = orvik::testing::kPeakMemoryMeaningful ? 8 << 20 : 1 << 20;
    struct Shape {
        const char* name;
        std::string head, unit;
        std::size_t count;
        std::string good, bad;
        std::size_t faultInBad;  // where in `bad` the failure points
        std::string why;
    };
    const std::string nest(5000, '[');
    const std::vector<Shape> shapes = {
        {"text", "\"", "a", size, "\"", "\"x", 1, "invalid literal; expected end of input"},
        {"escape", "\"", "a", size, "\"", "\\q\"", 1, "invalid string: forbidden character after backslash"},
        {"key", "{\"", "a", size, "\":1}", "\" x}", 2, "invalid literal; expected ':'"},
        {"elements", "[", "1,", size / 8, "1]", "x]", 0, "invalid literal"},
        {"literals", "[", "true,", size / 20, "true]", "x]", 0, "invalid literal"},
        {"nesting", nest + "\"", "a", size, "\"" + std::string(5000, ']'), "\"" + std::string(4999, ']') + "x", 5000,
         "invalid literal; expected ']'"},
        {"number", "1.", "0", size, "1", "1x", 1, "invalid literal; expected end of input"},
        {"space", "[", " ", size, "1]", "x]", 0, "invalid literal"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string name = shape.name;
        const std::string good =
            shownTextsRepeatedFile(name + ".ok.json", shape.head, shape.unit, shape.count, shape.good);
        const std::string bad =
            shownTextsRepeatedFile(name + ".bad.json", shape.head, shape.unit, shape.count, shape.bad);
        const ProcessResult failed = runOrvikMeasured({"-verbose", "x", "p=(json:file://" + bad + ")"});
        const ProcessResult succeeded =
            runOrvikMeasured({"-to-file-configuration", "/dev/null", "x", "p=(json:file://" + good + ")"});
        for (const std::string& path : {bad, good}) std::remove(path.c_str());
        const std::size_t byte = shape.head.size() + shape.unit.size() * shape.count + shape.faultInBad + 1;
        const char fault = shape.bad[shape.faultInBad];
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.err.find("invalid parameter: JSON: unexpected character '" + std::string(1, fault) +
                                  "' at line 1, column " + std::to_string(byte) + " (byte " + std::to_string(byte) +
                                  "): " + shape.why + "\n"),
                  std::string::npos)
            << failed.err.substr(0, 300);
        EXPECT_EQ(succeeded.status, 0) << succeeded.err.substr(0, 300);
        if (orvik::testing::kPeakMemoryMeaningful) {
            EXPECT_LE(failed.peakKiB, succeeded.peakKiB * 6 / 5)
                << failed.peakKiB << " KiB failing, " << succeeded.peakKiB << " KiB succeeding";
        }
    }
}

// Log lines fill in words of the command line and texts of libraries; a
// control in them is shown escaped and cannot start a forged line.
TEST(ShownTexts, LogLinesAreEscapedAsOneLine) {
    const ProcessResult run =
        runOrvik({"-verbose", "-to-file-configuration", "-", "k\x1b[2J\n2027/01/01 00:00:00 forged=v"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        run.err.ends_with(" invalid arguments: illegal parameter without request: "
                          "k\\x1b[2J\\n2027/01/01 00:00:00 forged=v\n"))
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    const ProcessResult url = runOrvik({"-verbose", "-url", "zun://h\u202e:1", "build.version"});
    EXPECT_EQ(url.status, 1);
    EXPECT_FALSE(rawControls(url.err)) << url.err;
}

}  // namespace
}  // namespace orvik::cli
