// The built program under an address-space limit (ulimit -v, prlimit --as, a
// service's LimitAS=): wherever an allocation fails, on every path that reads
// outside input, the run fails as any fatal failure does ("out of memory",
// status 1; 2 for the sun trigger) and never aborts (status 134).
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/zun/message.h"
#include "support/auth_daemon.h"
#include "support/run_process.h"

namespace {

using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;
using orvik::testing::runOrvikLimited;
using orvik::zun::testing::AuthDaemon;

constexpr std::size_t kMB = 1000 * 1000;
constexpr int kAborted = 128 + SIGABRT;

std::string limitTempPath(const std::string& name) {
    return ::testing::TempDir() + "orvik_memory_limit_" + std::to_string(::getpid()) + "_" + name;
}

std::string writtenLimitFile(const std::string& name, const std::string& bytes) {
    const std::string path = limitTempPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The smallest limit (in steps of 1 MB) under which the program starts at
// all: below it the loader cannot map the libraries.
std::size_t startingLimit() {
    static const std::size_t found = [] {
        for (std::size_t limit = 4 * kMB; limit <= 128 * kMB; limit += kMB) {
            if (runOrvikLimited(limit, {"-version"}).status == 0) return limit;
        }
        return std::size_t{0};
    }();
    return found;
}

// The limits tried: from where the program starts to 60 MB above it, in
// steps of 2.5 MB, so that each place where the input stops fitting is met
// (the text readers' windows were a few MB wide).
std::vector<std::size_t> limitsToTry(std::size_t step = 5 * kMB / 2) {
    std::vector<std::size_t> limits;
    for (std::size_t extra = 0; extra <= 60 * kMB; extra += step) limits.push_back(startingLimit() + extra);
    return limits;
}

// `run(limit)` for every limit, `atOnce` at a time.
template <class Run>
std::vector<ProcessResult> underEveryLimit(const std::vector<std::size_t>& limits, Run run, std::size_t atOnce = 4) {
    std::vector<ProcessResult> results(limits.size());
    for (std::size_t first = 0; first < limits.size(); first += atOnce) {
        std::vector<std::future<ProcessResult>> running;
        for (std::size_t i = first; i < std::min(limits.size(), first + atOnce); ++i) {
            running.push_back(std::async(std::launch::async, run, limits[i]));
        }
        for (std::size_t i = 0; i < running.size(); ++i) results[first + i] = running[i].get();
    }
    return results;
}

#define SKIP_UNLESS_LIMITS_MEANINGFUL()                                                                 \
    do {                                                                                                \
        if (!orvik::testing::addressLimitMeaningful()) GTEST_SKIP() << "no address-space limit here";   \
        if (startingLimit() == 0) GTEST_SKIP() << "the program does not start under 128 MB of address"; \
    } while (0)

// 2 M keys or elements: 20 MB and 4 MB of text, many times that decoded.
std::string textDictionary() {
    std::string text = "{";
    for (int i = 0; i < 2'000'000; ++i) text += "k" + std::to_string(i) + "=a;";
    return text + "}";
}
std::string textArray() {
    std::string text = "(";
    for (int i = 0; i < 2'000'000; ++i) text += "a,";
    return text + "a)";
}
std::string jsonDictionary() {
    std::string text = "{";
    for (int i = 0; i < 2'000'000; ++i) text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":1";
    return text + "}";
}

TEST(MemoryLimit, ParameterSourcesAndRequestListsFailWithoutAborting) {
    SKIP_UNLESS_LIMITS_MEANINGFUL();
    const std::string dictionary = writtenLimitFile("dict.plist", textDictionary());
    const std::string array = writtenLimitFile("array.plist", textArray());
    const std::string json = writtenLimitFile("dict.json", jsonDictionary());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* outOfMemory;  // the log's line when the input does not fit
    };
    const Case cases[] = {
        {"text dictionary source",
         {"-url", "/nonexistent/socket", "r", "p=(plist:file://" + dictionary + ")"},
         "invalid arguments: invalid parameter: out of memory"},
        {"text array source",
         {"-url", "/nonexistent/socket", "r", "p=(plist:file://" + array + ")"},
         "invalid arguments: invalid parameter: out of memory"},
        {"text dictionary as a request list",
         {"-from-file-configuration", dictionary, "-to-file-configuration", "/dev/null"},
         "out of memory"},
        {"JSON dictionary source",
         {"-url", "/nonexistent/socket", "r", "p=(json:file://" + json + ")"},
         "invalid arguments: invalid parameter: out of memory"},
    };
    const std::vector<std::size_t> limits = limitsToTry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-verbose");
        const std::vector<ProcessResult> runs =
            underEveryLimit(limits, [&](std::size_t limit) { return runOrvikLimited(limit, args); });
        int outOfMemory = 0;
        for (std::size_t i = 0; i < limits.size(); ++i) {
            EXPECT_EQ(runs[i].status, 1) << limits[i] / kMB << " MB: " << runs[i].err.substr(0, 300);
            EXPECT_EQ(runs[i].out, "");
            if (runs[i].err.find(std::string(c.outOfMemory) + "\n") != std::string::npos) ++outOfMemory;
        }
        EXPECT_GT(outOfMemory, 0) << "no limit was tight enough to matter";
    }
    for (const std::string& path : {dictionary, array, json}) std::remove(path.c_str());
}

// The sun-trigger question, read whole from standard input: 16 MB of one
// member repeated, which takes many times that once decoded.
TEST(MemoryLimit, SunTriggerQuestionFailsWithoutAborting) {
    SKIP_UNLESS_LIMITS_MEANINGFUL();
    std::string question = "{";
    for (int i = 0; i < 1'800'000; ++i) question += i == 0 ? "\"Long\":1" : ",\"Long\":1";
    question += "}";
    const std::vector<std::size_t> limits = limitsToTry();
    const std::vector<ProcessResult> runs =
        underEveryLimit(limits, [&](std::size_t limit) { return runOrvikLimited(limit, {"-sun-trigger"}, question); });
    int outOfMemory = 0;
    for (std::size_t i = 0; i < limits.size(); ++i) {
        EXPECT_NE(runs[i].status, kAborted) << limits[i] / kMB << " MB: " << runs[i].err.substr(0, 300);
        if (runs[i].err == "out of memory") {
            EXPECT_EQ(runs[i].status, 2);
            ++outOfMemory;
        }
    }
    EXPECT_GT(outOfMemory, 0) << "no limit was tight enough to matter";
}

// A host name is looked up on a helper thread, whose stack may not fit.
TEST(MemoryLimit, NameLookupThatCannotStartFails) {
    SKIP_UNLESS_LIMITS_MEANINGFUL();
    std::vector<std::size_t> limits;
    for (std::size_t extra = 0; extra <= 20 * kMB; extra += kMB) limits.push_back(startingLimit() + extra);
    const std::vector<ProcessResult> runs = underEveryLimit(limits, [](std::size_t limit) {
        return runOrvikLimited(limit, {"-verbose", "-url", "zun://localhost:1", "x"});
    });
    for (std::size_t i = 0; i < limits.size(); ++i) {
        EXPECT_EQ(runs[i].status, 1) << limits[i] / kMB << " MB: " << runs[i].err.substr(0, 300);
        EXPECT_NE(runs[i].err.find("invalid connection: dial tcp localhost:1: "), std::string::npos) << runs[i].err;
    }
}

// Big-endian `value` in `size` bytes.
std::string bigEndian(std::uint64_t value, int size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value);
    return bytes;
}

std::string framed(const std::string& body) {
    return bigEndian(2005, 4) + bigEndian(1, 1) + bigEndian(orvik::zun::kHeaderSize, 4) + bigEndian(body.size(), 8) +
           body;
}

// A binary reply body of 5 MB: {contents={response=[7, 7, ...]; status=0}; id=1;
// reply=true}, the array 5 M one-byte references to one integer.
std::string binaryReplyBody() {
    constexpr std::uint32_t kCount = 5'000'000;
    const auto ascii = [](const std::string& text) {
        return std::string(1, static_cast<char>(0x50 | text.size())) + text;
    };
    const std::string objects[] = {
        std::string("\xD3\x01\x02\x03\x04\x05\x06", 7),
        ascii("contents"),
        ascii("id"),
        ascii("reply"),
        std::string("\xD2\x07\x08\x0b\x09", 5),
        std::string("\x10\x01", 2),
        std::string("\x09", 1),
        ascii("response"),
        ascii("status"),
        std::string("\x10\x00", 2),
        std::string("\x10\x07", 2),
        std::string("\xAF\x12", 2) + bigEndian(kCount, 4) + std::string(kCount, '\x0a'),
    };
    std::string body = "bplist00";
    std::vector<std::size_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(body.size());
        body += object;
    }
    const std::size_t table = body.size();
    for (const std::size_t offset : offsets) body += bigEndian(offset, 4);
    body += std::string(6, '\0') + "\x04\x01" + bigEndian(offsets.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
    return body;
}

// Replies the daemon chooses the size of: a 5 MB binary body (5 M one-byte
// references), and a 2 MB body in the text form. The frame's buffer, its
// decoding and the output may each be what does not fit; the connection
// then fails (the run ends at its reply deadline) or the output does.
TEST(MemoryLimit, LargeRepliesFailWithoutAborting) {
    SKIP_UNLESS_LIMITS_MEANINGFUL();
    const std::string binaryFrame = framed(binaryReplyBody());
    std::string text = "{id=1;reply=<*BY>;contents={status=<*I0>;response=(";
    for (int i = 0; i < 1'000'000; ++i) text += "a,";
    text += "a);};}";
    const std::string textFrame = framed(text);
    struct Case {
        const char* what;
        const std::string& frame;
    };
    for (const Case& c : {Case{"binary body", binaryFrame}, Case{"text body", textFrame}}) {
        SCOPED_TRACE(c.what);
        // All at once: a run whose connection failed waits out the reply deadline.
        const std::vector<std::size_t> limits = limitsToTry(5 * kMB);
        const auto run = [&](std::size_t limit) {
            AuthDaemon daemon(AuthDaemon::OnLoopback{}, [&](AuthDaemon& peer) {
                if (!peer.receive()) return;
                if (peer.trySendBytes(c.frame)) peer.receive();
            });
            return runOrvikLimited(limit, {"-verbose", "-url", "zun://127.0.0.1:" + std::to_string(daemon.port()),
                                           "-format", "json", "x"});
        };
        const std::vector<ProcessResult> runs = underEveryLimit(limits, run, limits.size());
        for (std::size_t i = 0; i < limits.size(); ++i) {
            EXPECT_TRUE(runs[i].status == 0 || runs[i].status == 1)
                << limits[i] / kMB << " MB: status " << runs[i].status << " " << runs[i].err.substr(0, 300);
        }
        EXPECT_EQ(runs.front().status, 1) << "the tightest limit is meant to be too tight";
        const ProcessResult unlimited = [&] {
            AuthDaemon daemon(AuthDaemon::OnLoopback{}, [&](AuthDaemon& peer) {
                if (!peer.receive()) return;
                if (peer.trySendBytes(c.frame)) peer.receive();
            });
            return runOrvik({"-url", "zun://127.0.0.1:" + std::to_string(daemon.port()), "-format", "json", "x"});
        }();
        EXPECT_EQ(unlimited.status, 0) << unlimited.err.substr(0, 300);
    }
}

}  // namespace
