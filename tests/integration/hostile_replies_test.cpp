// The built program against a scripted daemon whose replies and texts are
// made to hurt: a small reply that expands into a huge value, a large frame,
// request names and file words full of terminal controls. A failing run
// costs no more than the input, and what it logs is one bounded, escaped line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/zun/message.h"
#include "plist/plist.h"
#include "support/auth_daemon.h"
#include "support/run_process.h"

namespace {

using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;
using orvik::testing::runOrvikMeasured;
using orvik::zun::testing::AuthDaemon;
namespace plist = orvik::plist;

// Peak memory allowed to a run here: the inputs are at most 4 MiB; before,
// a failure text alone took 0.8 to 1.5 GB.
constexpr long kPeakCapKiB = 64 * 1024;

std::string writtenFile(const std::string& name, const std::string& bytes) {
    const std::string path = ::testing::TempDir() + "orvik_hostile_replies_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::vector<std::string> stderrLines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The message of the last log line, without date and time.
std::string finalLogMessage(const std::string& err) {
    const std::vector<std::string> lines = stderrLines(err);
    if (lines.empty()) return "";
    return lines.back().size() > 20 ? lines.back().substr(20) : lines.back();
}

// A byte a terminal acts on (line feeds between lines and tabs aside).
bool holdsControls(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f) return true;
    }
    return text.find("\xc2\x9b") != std::string::npos || text.find("\u202e") != std::string::npos;
}

// Answers the first request with `contents` (a view: what it views must
// outlive the daemon) framed as its reply, then waits until the program
// hangs up.
AuthDaemon::Script replyWith(const plist::Value& contents) {
    return [contents](AuthDaemon& daemon) {
        const auto request = daemon.receive();
        if (!request) return;
        const auto frame = orvik::zun::FrameBytes(request->ID, true, &contents);
        ASSERT_TRUE(frame) << frame.error().message;
        daemon.sendBytes(*frame);
        daemon.receive();
    };
}

std::string loopbackUrl(const AuthDaemon& daemon) { return "zun://127.0.0.1:" + std::to_string(daemon.port()); }

// A reply frame of 20 KB holding 4 000 references to one 16 KiB data value
// (64 MiB when spelled out); a 4 MiB frame; the first as the status. Each
// fails the reply check; the failure text shows a bounded excerpt.
TEST(HostileReplies, ExpandingRepliesFailWithinBoundedMemory) {
    const std::vector<std::uint8_t> blob(16 * 1024, 0x5a);
    const std::vector<plist::Value> references(4000, plist::Value(plist::Data(blob)));
    const plist::Value expanding = plist::Array(references);
    const std::vector<std::uint8_t> large(4 << 20, 0x01);
    const plist::Dictionary largeFrame{{"response", plist::Data(large)}};
    const plist::Dictionary expandingStatus{{"status", expanding}};
    struct Case {
        const char* what;
        plist::Value contents;
        std::string failure;  // how the last log line begins
    };
    const Case cases[] = {
        {"references at the root", expanding, "invalid reply: unexpected type at root: []interface {}{[]byte{0x5a, "},
        {"large frame without status", plist::Value(largeFrame),
         "invalid reply: missing required status: map[string]interface {}{\"response\":[]byte{0x1, 0x1, "},
        {"references as the status", plist::Value(expandingStatus),
         "invalid reply: unexpected type for status '[]interface {}': unable to cast []interface {}{[]byte{0x5a, "},
    };
    const auto compact = orvik::zun::FrameBytes(1, true, &expanding);
    ASSERT_TRUE(compact);
    ASSERT_LT(compact->size(), 40u * 1024) << "the reply is meant to be small";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool verbose : {false, true}) {
            AuthDaemon daemon(AuthDaemon::OnLoopback{}, replyWith(c.contents));
            std::vector<std::string> args = {"-url", loopbackUrl(daemon), "test.reply"};
            if (verbose) args.insert(args.begin(), "-verbose");
            const ProcessResult run = runOrvikMeasured(args);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            if (orvik::testing::kPeakMemoryMeaningful) {
                EXPECT_LT(run.peakKiB, kPeakCapKiB) << (verbose ? "-verbose" : "quiet");
            }
            if (!verbose) {
                EXPECT_EQ(run.err, "");
                continue;
            }
            const std::string message = finalLogMessage(run.err);
            EXPECT_TRUE(message.starts_with(c.failure)) << message.substr(0, 200);
            EXPECT_NE(message.find("...}"), std::string::npos) << message;
            for (const std::string& line : stderrLines(run.err)) EXPECT_LT(line.size(), 600u);
        }
    }
}

// A failing run costs no more than a succeeding one with the same value:
// here 1 000 references to one 16 KiB data value, which the succeeding run
// prints whole (16 MiB of data).
TEST(HostileReplies, FailingCostsNoMoreThanSucceeding) {
    const std::vector<std::uint8_t> blob(16 * 1024, 0x5a);
    const std::vector<plist::Value> references(1000, plist::Value(plist::Data(blob)));
    const plist::Value expanding = plist::Array(references);
    const plist::Dictionary failing{{"response", expanding}};
    const plist::Dictionary succeeding{{"response", expanding}, {"status", std::int64_t{0}}};
    AuthDaemon bad(AuthDaemon::OnLoopback{}, replyWith(plist::Value(failing)));
    const ProcessResult failed = runOrvikMeasured({"-verbose", "-url", loopbackUrl(bad), "test.reply"});
    AuthDaemon good(AuthDaemon::OnLoopback{}, replyWith(plist::Value(succeeding)));
    const ProcessResult succeeded = runOrvikMeasured({"-url", loopbackUrl(good), "test.reply"});
    ASSERT_EQ(failed.status, 1);
    ASSERT_EQ(succeeded.status, 0) << succeeded.err;
    EXPECT_GT(succeeded.out.size(), references.size() * blob.size());
    if (orvik::testing::kPeakMemoryMeaningful) {
        EXPECT_LE(failed.peakKiB, succeeded.peakKiB)
            << "failing " << failed.peakKiB << " KiB, succeeding " << succeeded.peakKiB << " KiB";
    }
}

// A small reply printed hundreds of times its size: 400 nested one-element
// arrays around 250 000 references to one integer (a 0.5 MB frame; every
// printed element carries 401 tabs, about 100 MB in either format). The
// output goes out in pieces as it is made, so memory stays far below it (the
// JSON text was held whole: 106 MiB at the peak).
TEST(HostileReplies, ManyReferencesPrintInPiecesWithinBoundedMemory) {
    plist::Builder b;
    const plist::Value seven(std::uint64_t{7});
    plist::Value response = b.arrayOf(250000, [&seven](std::size_t) { return seven; });
    for (int k = 0; k < 400; ++k) response = b.array(plist::Array({response}));
    const plist::Document nested = b.finish(response);
    const plist::Dictionary reply{{"response", nested}, {"status", std::int64_t{0}}};
    const plist::Value contents(reply);
    const auto frame = orvik::zun::FrameBytes(1, true, &contents);
    ASSERT_TRUE(frame);
    ASSERT_LT(frame->size(), 1u << 20) << "the reply is meant to be small";
    for (const std::string format : {"json", "plist"}) {
        SCOPED_TRACE(format);
        const auto document = format == "json" ? plist::encodeJson(nested) : plist::encodeXml(nested);
        ASSERT_TRUE(document) << document.error().message;
        AuthDaemon daemon(AuthDaemon::OnLoopback{}, replyWith(contents));
        const ProcessResult run = runOrvikMeasured({"-url", loopbackUrl(daemon), "-format", format, "test.reply"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_GT(run.out.size(), 100 * frame->size());
        EXPECT_TRUE(run.out.size() == document->size() + 1 && run.out.starts_with(*document) && run.out.ends_with('\n'))
            << "printed " << run.out.size() << " bytes";
        if (orvik::testing::kPeakMemoryMeaningful) {
            EXPECT_LT(run.peakKiB, kPeakCapKiB) << "printed " << run.out.size() << " bytes";
        }
    }
}

// Request names read from a file reach the log escaped: the lines that quote
// them ("duplicate request:", "authentication required for") cannot act on
// the terminal or forge a further line.
TEST(HostileReplies, RequestNamesFromAFileAreLoggedEscaped) {
    const std::string name = "\x1b]0;owned\x07one\n2027/01/01 00:00:00 forged\xc2\x9b\u202e";
    const std::string shown = "\\x1b]0;owned\\aone\\n2027/01/01 00:00:00 forged\\u009b\\u202e";
    const plist::Dictionary request{{"request", std::string_view(name)}};
    const std::vector<plist::Value> twice = {plist::Value(request), plist::Value(request)};
    const auto list = plist::encodeBinary(plist::Array(twice));
    ASSERT_TRUE(list);
    const std::string path = writtenFile("requests.plist", *list);

    const plist::Dictionary answer{{"response", "x"}, {"status", std::int64_t{0}}};
    AuthDaemon answering(AuthDaemon::OnLoopback{}, [&answer](AuthDaemon& daemon) {
        for (int k = 0; k < 2; ++k) {
            const auto request = daemon.receive();
            if (!request) return;
            daemon.reply(*request, answer);
        }
        daemon.receive();
    });
    ProcessResult run = runOrvik({"-verbose", "-url", loopbackUrl(answering), "-from-file-configuration", path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(" duplicate request: " + shown + "\n"), std::string::npos) << run.err;
    EXPECT_FALSE(holdsControls(run.err)) << run.err;

    const plist::Dictionary denied{{"status", std::int64_t{-500}}};
    AuthDaemon denying(AuthDaemon::OnLoopback{}, [&denied](AuthDaemon& daemon) {
        const auto request = daemon.receive();
        if (!request) return;
        daemon.reply(*request, denied);
        daemon.receive();  // the login begins; the daemon goes away
        daemon.hangUp();
    });
    run = runOrvik({"-verbose", "-url", loopbackUrl(denying), "-from-file-configuration", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(" authentication required for " + shown + "\n"), std::string::npos) << run.err;
    EXPECT_FALSE(holdsControls(run.err)) << run.err;
    std::remove(path.c_str());
}

// A word of the netrc file where a keyword is due is quoted escaped, and
// only its beginning when it is long.
TEST(HostileReplies, NetrcWordsAreShownEscapedAndBounded) {
    struct Case {
        std::string word;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"\x1b]0;owned\x07\xc2\x9b", "\\x1b]0;owned\\a\\u009b"},
        {std::string(1 << 20, 'w'), std::string(400, 'w') + "..."},
    };
    for (const Case& c : cases) {
        const std::string netrc = writtenFile("netrc", "machine host " + c.word + " login u password p\n");
        AuthDaemon daemon(AuthDaemon::OnLoopback{}, [](AuthDaemon& d) { d.receive(); });
        const ProcessResult run =
            runOrvik({"-verbose", "-authenticate-on-connect", "-netrc", netrc, "-url", loopbackUrl(daemon)});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(finalLogMessage(run.err),
                  "invalid netrc file at \"" + netrc + "\": line 1: keyword expected; got " + c.shown);
        EXPECT_FALSE(holdsControls(run.err)) << run.err;
        std::remove(netrc.c_str());
    }
}

}  // namespace
