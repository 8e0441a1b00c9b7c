// How the built program reports failures of a run against the development
// daemon: a result that cannot be written, a malformed netrc file holding a
// password.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "main/unwritable_output.h"
#include "support/run_process.h"
#include "zund-dev/server.h"

namespace {

using orvik::testing::orvikCommand;
using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;
using orvik::testing::runWithUnwritableOutput;
using orvik::testing::Unwritable;

class FailureReports : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = ::testing::TempDir() + "orvik_reports_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        config.tcp = "127.0.0.1:0";
        server = std::make_unique<zund_dev::Server>(config);
        auto started = server->start();
        ASSERT_TRUE(started) << started.error().message;
    }
    void TearDown() override { std::remove((base_ + ".netrc").c_str()); }
    std::string url() const { return "zun://127.0.0.1:" + std::to_string(server->tcpPort()); }

    std::string base_;
    zund_dev::Config config;
    std::unique_ptr<zund_dev::Server> server;
};

// The message of the last log line, without date and time.
std::string lastMessage(std::string err) {
    if (err.ends_with('\n')) err.pop_back();
    const std::string line = err.substr(err.rfind('\n') + 1);
    return line.size() > 20 ? line.substr(20) : line;
}

TEST_F(FailureReports, ResultThatCannotBeWrittenFailsTheRun) {
    const struct {
        Unwritable kind;
        const char* reason;
    } outputs[] = {{Unwritable::FullDevice, "No space left on device"}, {Unwritable::ClosedPipe, "Broken pipe"}};
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.reason);
        const auto run =
            runWithUnwritableOutput(orvikCommand({"-verbose", "-url", url(), "build.version"}), output.kind);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(lastMessage(run.err), std::string("write standard output: ") + output.reason);
    }
}

TEST_F(FailureReports, MalformedNetrcNeverShowsWordsAfterPassword) {
    const std::string netrc = base_ + ".netrc";
    // A password holding a blank: its second half is where a keyword is due.
    std::ofstream(netrc) << "machine 127.0.0.1 login user password my s3cr3t-half\n";
    const ProcessResult run =
        runOrvik({"-verbose", "-netrc", netrc, "-authenticate-on-connect", "-url", url(), "build.version"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lastMessage(run.err), "invalid netrc file at \"" + netrc +
                                        "\": line 1: keyword expected; got a word after password (not shown)");
    EXPECT_EQ(run.err.find("s3cr3t"), std::string::npos) << run.err;
}

}  // namespace
