// The built binary with a standard output that cannot take its output (a full
// disk, a reader that went away): every mode fails instead of reporting
// success. The exchange itself is covered against the development daemon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/option_table.h"
#include "main/unwritable_output.h"
#include "support/run_process.h"

namespace orvik::cli {
namespace {

using orvik::testing::orvikCommand;
using orvik::testing::runWithUnwritableOutput;
using orvik::testing::Unwritable;
using orvik::testing::UnwritableRun;

struct Output {
    Unwritable kind;
    std::string reason;
};
const std::vector<Output> kOutputs = {
    {Unwritable::FullDevice, "No space left on device"},
    {Unwritable::ClosedPipe, "Broken pipe"},
};

// The log line's message, without date and time.
std::string lastLogMessage(const std::string& err) {
    std::string text = err;
    if (text.ends_with('\n')) text.pop_back();
    const std::string line = text.substr(text.rfind('\n') + 1);
    return line.size() > 20 ? line.substr(20) : line;
}

TEST(UnwritableOutput, LoggedModesFailWithStatus1) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the last log line
        std::string before;   // what standard error holds before it
    };
    const std::vector<Case> cases = {
        {{"-version"}, "write standard output: ", ""},
        {{"-legal"}, "write standard output: ", ""},
        {{"-help"}, "write standard output: ", usageText(ORVIK_BINARY)},
        {{"-verbose", "-to-file-configuration", "-", "build.version"},
         "file configuration: write standard output: ",
         ""},
    };
    for (const Output& output : kOutputs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.args.back() + " / " + output.reason);
            const UnwritableRun run = runWithUnwritableOutput(orvikCommand(c.args), output.kind);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(run.err.starts_with(c.before)) << run.err;
            EXPECT_EQ(lastLogMessage(run.err.substr(c.before.size())), c.message + output.reason);
        }
    }
}

// These modes report failures as their bare text on standard error.
TEST(UnwritableOutput, SideModesFailWithTheirBareText) {
    const std::string question = R"({"at":"sunrise","lat":51.5,"time":"2024-06-21T12:00:00Z"})";
    for (const Output& output : kOutputs) {
        SCOPED_TRACE(output.reason);
        UnwritableRun run = runWithUnwritableOutput(orvikCommand({"-cert-create"}), output.kind);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "write standard output: " + output.reason);

        run = runWithUnwritableOutput(orvikCommand({"-sun-trigger"}), output.kind, question);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "write standard output: " + output.reason);
    }
}

}  // namespace
}  // namespace orvik::cli
