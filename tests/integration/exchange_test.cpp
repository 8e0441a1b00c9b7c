// The built program against the development daemon, end to end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/dev_daemon.h"
#include "support/run_process.h"

namespace {

using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;

// Tests change config, where they need to, before start(), then run the program as a separate
// process and judge it by exit status and output. sentCount() adds the daemon's side: which
// requests reached it, however little the program printed.
class Exchange : public orvik::testing::DevDaemonTest {
protected:
    Exchange() : DevDaemonTest("orvik_it_") {}
    void SetUp() override {
        DevDaemonTest::SetUp();
        // The suffix is appended to dir_ itself, so the certificate lies beside that directory and
        // not in it: "/tmp/x" gives "/tmp/x.pem".
        config.writeCert = dir_ + ".pem";
    }
    std::string tcpUrl(const std::string& userinfo = "") const {
        return "zun://" + userinfo + "127.0.0.1:" + std::to_string(server->tcpPort());
    }
    // Counts by plain text search, so the needle has to match the log's spacing exactly. The
    // closing quote in it keeps a longer name with the same beginning from being counted. The log
    // covers the daemon's whole run, so counts add up over several program runs in one test.
    std::size_t sentCount(const std::string& request) const {
        const std::string log = daemonLog();
        const std::string needle = "\"request\": \"" + request + "\"";
        std::size_t count = 0;
        // Searching on from at + 1 steps off the hit just counted; from at it would be found again
        // for ever.
        for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
        return count;
    }
};

// Ends with the plist element still open: each expected text adds its body and the closing tag.
const char* kPlistHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// The shape of the output follows the number of distinct requests: none gives an empty object, one
// gives the bare value, several give an object keyed by request. Asking for build.version twice
// therefore still prints a bare string. Without -format the result is a plist.
TEST_F(Exchange, PrintsResultsForEveryTargetForm) {
    start();
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::string plistText = std::string(kPlistHead) + "\t<string>zund-dev 1.0</string>\n</plist>\n";
    const Case cases[] = {
        {{"-url", config.unixPath, "build.version"}, plistText},
        {{"-url", "zun://" + config.unixPath, "build.version"}, plistText},
        {{"-u", tcpUrl(), "-format", "json", "build.version"}, "\"zund-dev 1.0\"\n"},
        {{"-url", tcpUrl(), "-format", "json", "build.version", "echo"},
         "{\n\t\"build.version\": \"zund-dev 1.0\",\n\t\"echo\": {}\n}\n"},
        {{"-url", tcpUrl(), "-format", "json"}, "{}\n"},
        {{"-url", tcpUrl(), "-format=json", "build.version", "build.version"}, "\"zund-dev 1.0\"\n"},
        {{"-url", tcpUrl(), "-server-certificate", config.writeCert, "-format", "json", "echo"}, "{}\n"},
        {{"-url", config.unixPath, "build.version", "echo"},
         std::string(kPlistHead) + "\t<dict>\n\t\t<key>build.version</key>\n\t\t<string>zund-dev 1.0</string>\n"
                                   "\t\t<key>echo</key>\n\t\t<dict/>\n\t</dict>\n</plist>\n"},
    };
    for (const Case& c : cases) {
        ProcessResult run = runOrvik(c.args);
        // args[1] is the target in each case, so it serves as the label of a failure.
        EXPECT_EQ(run.status, 0) << c.args[1] << " " << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[1];
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(Exchange, FatalFailuresPrintNothingAndLogOnlyWhenVerbose) {
    start();
    struct Case {
        std::vector<std::string> args;
        // Compared as a prefix: "invalid connection: " accepts whatever reason follows it.
        std::string message;   // the log line's text after the date and time
        std::string out = "";  // only the login conversation writes here
    };
    const Case cases[] = {
        {{"-url", tcpUrl(), "nope"}, "response error: Unknown Object"},
        {{"-url", tcpUrl(), "-format", "xml", "build.version"}, "invalid format: xml"},
        {{"-url", tcpUrl(), "test.reply", "contents=hello"}, "invalid reply: unexpected type at root: \"hello\""},
        {{"build.version"}, "local service unavailable: local service discovery is not supported on this device"},
        {{"-url", "zun://127.0.0.1", "build.version"}, "invalid connection: "},
        {{"-url", dir_ + "/missing", "build.version"}, "invalid connection: "},
        {{"-url", "zun://%zz", "build.version"}, "invalid URL: "},
        // The prompt is shown; standard input is at its end.
        {{"-url", tcpUrl(), "test.secret"}, "authentication failed: malformed auth reply", "login:"},
        {{"-url", tcpUrl("user:wrong@"), "test.secret"},
         "authentication failed: malformed auth reply",
         "Authentication failure\n"},
    };
    for (const Case& c : cases) {
        // Status and standard output have to be the same in both runs; only standard error may
        // differ.
        for (bool verbose : {false, true}) {
            std::vector<std::string> args = c.args;
            if (verbose) args.insert(args.begin(), "-verbose");
            ProcessResult run = runOrvik(args);
            EXPECT_EQ(run.status, 1) << c.message;
            EXPECT_EQ(run.out, c.out) << c.message;
            if (!verbose) {
                EXPECT_EQ(run.err, "") << c.message;
                continue;
            }
            // The fatal line is the last one: "YYYY/MM/DD hh:mm:ss message".
            const auto lineStart = run.err.rfind('\n', run.err.size() - 2);
            // The search began before the final newline, so it found the one ending the previous
            // line: for "A\nB\n" it starts at index 2, finds index 1 and leaves "B\n". With a
            // single line there is none, and the text is taken from 0.
            const std::string last = run.err.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
            // Date, blank, time and blank take 10 + 1 + 8 + 1 = 20 characters. This must stop the
            // test, as substr(20) throws on a shorter string.
            ASSERT_GT(last.size(), 20u) << run.err;
            // rfind with position 0 can match only at the start, which makes this a "begins with"
            // test.
            EXPECT_EQ(last.substr(20).rfind(c.message, 0), 0u) << run.err;
        }
    }
    // One quiet and one verbose run of that case make 2; the other cases naming build.version fail
    // before anything is sent.
    EXPECT_EQ(sentCount("build.version"), 2u);  // "-format xml": sent, then refused
}

TEST_F(Exchange, LogsProgressWhenVerbose) {
    start();
    ProcessResult run = runOrvik({"-verbose", "-url", tcpUrl(), "build.version", "build.version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find(" connecting to: 127.0.0.1:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" duplicate request: build.version\n"), std::string::npos) << run.err;
    // A duplicate is reported but still sent; only the printed result is merged.
    EXPECT_EQ(sentCount("build.version"), 2u);
}

TEST_F(Exchange, LogsInOnDemandAndRepeatsTheRequest) {
    start();
    ProcessResult run =
        runOrvik({"-verbose", "-url", tcpUrl("user:secret@"), "-format", "json", "test.secret", "build.version"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Keys come out sorted, not in the order requested.
    EXPECT_EQ(run.out, "{\n\t\"build.version\": \"zund-dev 1.0\",\n\t\"test.secret\": \"classified\"\n}\n");
    EXPECT_NE(run.err.find(" authentication required for test.secret\n"), std::string::npos) << run.err;
    // Once refused for want of a login, once repeated after it; the single authenticator.methods
    // below shows that one login was enough.
    EXPECT_EQ(sentCount("test.secret"), 2u);
    EXPECT_EQ(sentCount("authenticator.methods"), 1u);
}

TEST_F(Exchange, LogsInOnConnect) {
    config.authAll = true;
    start();
    ProcessResult run = runOrvik({"-authenticate-on-connect", "-url", tcpUrl("user:secret@"), "-format", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{}\n");
    // No request was given, so the option alone caused this login. Checked before the second run,
    // whose login goes to the same log.
    EXPECT_EQ(sentCount("authenticator.methods"), 1u);
    ProcessResult secret =
        runOrvik({"-authenticate-on-connect", "-url", tcpUrl("user:secret@"), "-format", "json", "test.secret"});
    EXPECT_EQ(secret.out, "\"classified\"\n");
    EXPECT_EQ(sentCount("test.secret"), 1u);  // no -500 round
}

TEST_F(Exchange, SecondAuthenticationDemandIsFatal) {
    config.denyAfterAuth = true;
    start();
    ProcessResult run = runOrvik({"-verbose", "-url", tcpUrl("user:secret@"), "test.secret"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(" authorization required: Authentication Required\n"), std::string::npos) << run.err;
    // The repeat after the login is refused too, and the program gives up instead of logging in
    // again.
    EXPECT_EQ(sentCount("test.secret"), 2u);
    EXPECT_EQ(sentCount("authenticator.methods"), 1u);
}

TEST_F(Exchange, PinnedCertificateMismatchRefusesConnection) {
    start();
    const std::string other = dir_ + ".other.pem";
    zund_dev::Config otherConfig;
    otherConfig.unixPath = dir_ + "/other";
    otherConfig.writeCert = other;
    // Runs only to produce a well-formed certificate that the first daemon does not present; the
    // program still connects to the first.
    zund_dev::Server otherServer(otherConfig);
    ASSERT_TRUE(otherServer.start());
    ProcessResult run = runOrvik({"-verbose", "-url", tcpUrl(), "-server-certificate", other, "build.version"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(" invalid connection: "), std::string::npos) << run.err;
    // The connection is refused before any request goes out.
    EXPECT_EQ(sentCount("build.version"), 0u);
}

// Six replies of 16 MiB, each carrying the text "ok": the results keep the
// texts, not the frames they came in, so memory stays near one frame instead
// of growing with every reply (it held all six, about 100 MiB).
TEST_F(Exchange, ResultsKeepOnlyWhatIsPrinted) {
    start();
    constexpr long kFrameKiB = 16 * 1024;
    std::vector<std::string> args{"-url", tcpUrl(), "-format", "json"};
    for (int k = 1; k <= 6; ++k) {
        // The names must differ, or the six results would merge into one.
        args.push_back("test.padded." + std::to_string(k));
        args.push_back("bytes:integer=" + std::to_string(kFrameKiB * 1024));
    }
    ProcessResult run = orvik::testing::runOrvikMeasured(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\n\t\"test.padded.1\": \"ok\",\n\t\"test.padded.2\": \"ok\",\n\t\"test.padded.3\": \"ok\",\n"
              "\t\"test.padded.4\": \"ok\",\n\t\"test.padded.5\": \"ok\",\n\t\"test.padded.6\": \"ok\"\n}\n");
    if (orvik::testing::kPeakMemoryMeaningful) {
        // The limit is 3 * 16 MiB = 48 MiB, well below the 96 MiB that six kept frames would take.
        EXPECT_LT(run.peakKiB, 3 * kFrameKiB) << "peak " << run.peakKiB << " KiB";
    }
}

// Waits out the 5-second reply limit.
TEST_F(Exchange, SilentDaemonEndsRunAfterDeadline) {
    start();
    const auto begin = std::chrono::steady_clock::now();
    ProcessResult run = runOrvik({"-verbose", "-url", tcpUrl(), "build.version", "test.noreply"});
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(run.status, 1);
    // Even with an ordinary request ahead of the silent one, a run that fails prints no partial
    // result.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(" invalid send: context deadline exceeded\n"), std::string::npos) << run.err;
    // 100 ms of slack below the limit; without an upper bound, a slow machine cannot fail the
    // test.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
}

}  // namespace
