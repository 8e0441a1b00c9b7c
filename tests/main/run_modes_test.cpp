// The built binary: option failures, the order of the run modes, the streams
// each mode writes to and the exit statuses.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "main/option_table.h"
#include "main/texts.h"
#include "support/run_process.h"

namespace orvik::cli {
namespace {

using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;

const std::string kUsage = usageText(ORVIK_BINARY);
const std::string kNotation(requestNotationText());
const std::string kLegal(legalText());
const std::string kVersionLine = "halvane.orvik v5.10.0\n";

struct ModeCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

TEST(RunModes, FirstMatchingModeWins) {
    const std::vector<ModeCase> cases = {
        {{"-help", "-version", "-legal", "-debug", "x", "-url", "zun://h:1", "build.version"}, 0, kNotation, kUsage},
        {{"-h", "-cert-create", "-sun-trigger", "-browse"}, 0, kNotation, kUsage},
        {{"--help=true"}, 0, kNotation, kUsage},
        {{"-version", "-legal", "-debug", "x", "-browse"}, 0, kVersionLine, ""},
        {{"-v", "-help=false"}, 0, kVersionLine, ""},
        {{"-legal", "-debug", "x", "-cert-create"}, 0, kLegal, ""},
        {{"-debug", "x", "-cert-create", "-sun-trigger", "-browse"}, 1, "", "unsupported: darwin only"},
        {{"-debug=/tmp/ignored", "-verbose"}, 1, "", "unsupported: darwin only"},
        // Options after the first request word are request words: no help here.
        {{"-to-file-configuration", "-", "a", "-help"}, 0, "", ""},
    };
    for (const ModeCase& c : cases) {
        const ProcessResult run = runOrvik(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0];
        EXPECT_EQ(run.err, c.err) << c.args[0];
        if (!c.out.empty() || c.status != 0) {
            EXPECT_EQ(run.out, c.out) << c.args[0];
        }
    }
}

TEST(RunModes, MalformedCommandLinesPrintMessageAndUsage) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-help", "-bogus"}, "flag provided but not defined: -bogus"},
        {{"-url"}, "flag needs an argument: -url"},
        {{"-verbose=2", "-help"}, "invalid boolean value \"2\" for -verbose: parse error"},
        {{"---x"}, "bad flag syntax: ---x"},
        {{"-legal", "-"}, ""},  // "-" is a request word: no failure, legal mode
    };
    for (const auto& [args, message] : cases) {
        const ProcessResult run = runOrvik(args);
        if (message.empty()) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out, kLegal);
            continue;
        }
        EXPECT_EQ(run.status, 2) << message;
        EXPECT_EQ(run.out, "") << message;
        EXPECT_EQ(run.err, message + "\n" + kUsage);
    }
}

TEST(RunModes, UsageNamesTheProgramAsInvoked) {
    const ProcessResult run = orvik::testing::runProcess(orvik::testing::orvikCommand({"-nope"}));
    EXPECT_TRUE(run.err.find("\nUsage of " + std::string(ORVIK_BINARY) + ":\n") != std::string::npos) << run.err;
}

TEST(RunModes, EmptyDebugValueIsIgnored) {
    const ProcessResult run = runOrvik({"-debug", "", "-to-file-configuration", "-", "build.version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("<string>build.version</string>"), std::string::npos) << run.out;
}

TEST(RunModes, LogIsSilentUnlessVerbose) {
    const ProcessResult quiet = runOrvik({"-to-file-configuration", "-", "k=v"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");

    const ProcessResult verbose = runOrvik({"-verbose", "-to-file-configuration", "-", "k=v"});
    EXPECT_EQ(verbose.status, 1);
    EXPECT_EQ(verbose.out, "");
    const std::regex line(
        R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d invalid arguments: illegal parameter without request: k=v\n)");
    EXPECT_TRUE(std::regex_match(verbose.err, line)) << verbose.err;
}

TEST(RunModes, WordsAfterOptionsAreRequests) {
    const ProcessResult run = runOrvik({"-to-file-configuration", "-", "--", "-version", "a", "-verbose", "--"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"-version", "a", "-verbose", "--"}) {
        EXPECT_NE(run.out.find(std::string("<string>") + name + "</string>"), std::string::npos) << name;
    }
}

// The HTTP library is loaded when a source needs it, not by every start: the
// dynamic loader's list of what the program maps at start has no libcurl.
TEST(RunModes, StartsWithoutTheHttpLibrary) {
    if (!std::string_view(ORVIK_LAUNCHER).empty()) GTEST_SKIP() << "the loader's list would be the emulator's";
    const ProcessResult run = orvik::testing::runProcess({"env", "LD_TRACE_LOADED_OBJECTS=1", ORVIK_BINARY});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("libssl.so"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("libcurl"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace orvik::cli
