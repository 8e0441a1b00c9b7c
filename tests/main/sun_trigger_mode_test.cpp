// The built binary in "-sun-trigger" mode: streams and exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_process.h"

namespace orvik::cli {
namespace {

using orvik::testing::orvikCommand;
using orvik::testing::orvikShellCommand;
using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;
using orvik::testing::runProcess;

// Puts `env TZ=...` in front of the command, so the zone holds for the program alone and the test
// process keeps its own.
std::vector<std::string> withTimeZone(const std::string& zone, std::vector<std::string> command) {
    command.insert(command.begin(), {"env", "TZ=" + zone});
    return command;
}

TEST(SunTriggerMode, AnswerOnStandardOutputWithOneLineFeed) {
    // The question is put at noon, after that day's sunrise, so the answer is the next one, early
    // on 22 June. It is a JSON string, hence the quotes inside the expected text.
    const ProcessResult run =
        runOrvik({"-sun-trigger"}, R"({"at":"sunrise","lat":51.5074,"long":-0.1278,"time":"2024-06-21T12:00:00Z"})");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "\"2024-06-22T03:43:49Z\"\n");
    EXPECT_EQ(run.err, "");
}

TEST(SunTriggerMode, FailuresAreBareTextsWithStatus2) {
    struct Case {
        std::string input, err;
    };
    // The error text is compared whole, so a prefix or a closing line feed would fail the case. In
    // the third one, at latitude 60 in late June, the sun sinks only to about 90 - 60 - 23.4 = 6.6
    // degrees below the horizon, far short of 18.
    const std::vector<Case> cases = {
        {R"({"at":"Sunrise"})", "[At] unknown string value:Sunrise"},
        {R"({"lat":78.2232,"long":15.6267,"at":"sunrise","time":"2024-12-21T12:00:00Z"})",
         "sun is always below the horizon on this day, at this location"},
        {R"({"lat":60,"time":"2024-06-21T12:00:00Z"})",
         "sun never reaches 18 degrees below the horizon, at this location"},
        {R"({"offset":-34560000,"time":"2024-06-21T12:00:00Z"})", "beyond range"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = runOrvik({"-sun-trigger"}, c.input);
        EXPECT_EQ(run.status, 2) << c.input;
        EXPECT_EQ(run.out, "") << c.input;
        EXPECT_EQ(run.err, c.err) << c.input;
    }
    // Empty input, an object cut short, a fractional offset and an array in place of an object:
    // the wording is left open here, but there must be some, without a line feed at its end.
    for (const std::string input : {"", "{", R"({"offset":1.5})", "[]"}) {
        const ProcessResult run = runOrvik({"-sun-trigger"}, input);
        EXPECT_EQ(run.status, 2) << input;
        EXPECT_EQ(run.out, "") << input;
        EXPECT_FALSE(run.err.empty()) << input;
        EXPECT_FALSE(run.err.ends_with("\n")) << input;
    }
}

TEST(SunTriggerMode, WithoutTimeAnswersInTheLocalZone) {
    const ProcessResult run = runProcess(withTimeZone("Asia/Kolkata", orvikCommand({"-sun-trigger"})), "{}");
    EXPECT_EQ(run.status, 0) << run.err;
    // Two quotes, 19 characters of date and time, 6 of zone offset and the line feed make 28, so
    // fractional seconds would fail here.
    ASSERT_EQ(run.out.size(), 28u) << run.out;
    EXPECT_TRUE(run.out.ends_with("+05:30\"\n")) << run.out;
}

// Input that cannot be read exits with 1, apart from the 2 given for input that was read but not
// answered.
TEST(SunTriggerMode, UnreadableInputIsStatus1) {
    // Standard input is a directory: reading it fails.
    const ProcessResult run = runProcess({"sh", "-c", "exec " + orvikShellCommand() + " -sun-trigger < /"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.err.empty());
    EXPECT_FALSE(run.err.ends_with("\n"));
}

}  // namespace
}  // namespace orvik::cli
