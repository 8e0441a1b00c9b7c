// A structured source holds at most what a request frame can carry, counted
// after decompression: a small compressed body that inflates without end
// (a decompression bomb) fails instead of exhausting memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/io.h"
#include "base/url.h"
#include "local_http_server.h"
#include "parameter/http_get.h"
#include "parameter/source_limit.h"
#include "support/run_process.h"

namespace orvik::parameter {
namespace {

using orvik::testing::LocalHttpServer;
using orvik::testing::ProcessResult;
using orvik::testing::requestPath;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// `mebibytes` MiB of zero bytes, gzip-compressed by Python's zlib (an
// independent encoder); empty when python3 is missing.
std::string gzippedZeros(std::size_t mebibytes) {
    const std::string script =
        "import sys, zlib\n"
        "c = zlib.compressobj(9, zlib.DEFLATED, 31)\n"
        "chunk = bytes(1 << 20)\n"
        "out = [c.compress(chunk) for _ in range(int(sys.argv[1]))]\n"
        "sys.stdout.buffer.write(b''.join(out) + c.flush())\n";
    const ProcessResult run = orvik::testing::runProcess({"python3", "-c", script, std::to_string(mebibytes)});
    return run.status == 0 ? run.out : std::string();
}

class SourceLimit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        small_ = new std::string(gzippedZeros(4));
        bomb_ = new std::string(gzippedZeros(kMaxSourceBytes / kMiB + 1));
    }
    static void TearDownTestSuite() {
        delete small_;
        delete bomb_;
    }
    void SetUp() override {
        if (small_->empty() || bomb_->empty()) GTEST_SKIP() << "python3 unavailable";
    }

    static std::string* small_;
    static std::string* bomb_;
    // /plain/N: N bytes as they are; /gzip: 4 MiB of zeros compressed;
    // /bomb: just over the real limit, compressed.
    LocalHttpServer server{[](const std::string& head) {
        const std::string path = requestPath(head);
        if (path.starts_with("/plain/")) {
            return LocalHttpServer::respond("200 OK", std::string(std::stoul(path.substr(7)), 'x'));
        }
        const std::string& body = path == "/gzip" ? *small_ : *bomb_;
        return LocalHttpServer::respond("200 OK", body, "Content-Encoding: gzip\r\n");
    }};
};
std::string* SourceLimit::small_ = nullptr;
std::string* SourceLimit::bomb_ = nullptr;

TEST_F(SourceLimit, DecodedBodyIsCapped) {
    struct Case {
        std::string path;
        std::size_t limit;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"/plain/1048576", kMiB, true}, {"/plain/1048577", kMiB, false}, {"/gzip", 4 * kMiB, true},
        {"/gzip", 4 * kMiB - 1, false}, {"/gzip", kMiB, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " within " + std::to_string(c.limit));
        Result<Url> url = parseUrl(server.url(c.path));
        ASSERT_TRUE(url);
        Result<std::string> body = httpGet(*url, false, c.limit);
        if (c.fits) {
            ASSERT_TRUE(body) << body.error().message;
            EXPECT_EQ(body->size(), c.limit);
            continue;
        }
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error().message,
                  "GET \"" + server.url(c.path) + "\": response body larger than " + sizeText(c.limit));
    }
}

// The built binary: a bomb over HTTP and a file past the limit both fail
// with the source named (and a password in the link masked).
TEST_F(SourceLimit, ProgramRefusesOversizedSources) {
    const std::string sparse = ::testing::TempDir() + "orvik_sparse_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("truncate -s 300M '" + sparse + "'").c_str()), 0);
    const std::string link = "http://u:S3cret@127.0.0.1:" + std::to_string(server.port()) + "/bomb";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"(text:" + link + ")", "GET \"http://u:xxxxx@127.0.0.1:" + std::to_string(server.port()) +
                                    "/bomb\": response body larger than 256 MiB"},
        {"(text:file://" + sparse + ")", "read " + sparse + ": larger than 256 MiB"},
    };
    for (const auto& [value, failure] : cases) {
        SCOPED_TRACE(value);
        // Whatever the program would print goes to /dev/null, not into this
        // process: without the limit it would be gigabytes.
        std::vector<std::string> command = {"sh", "-c", "exec \"$@\" > /dev/null", "sh"};
        for (std::string& word :
             orvik::testing::orvikCommand({"-verbose", "-to-file-configuration", "-", "x", "v=" + value})) {
            command.push_back(std::move(word));
        }
        const ProcessResult run = orvik::testing::runProcess(command);
        EXPECT_EQ(run.status, 1);
        ASSERT_GT(run.err.size(), 20u);
        EXPECT_EQ(run.err.substr(20), "invalid arguments: invalid parameter: " + failure + "\n");
    }
    ::unlink(sparse.c_str());
}

}  // namespace
}  // namespace orvik::parameter

namespace orvik::parameter {
namespace {

// The whole exchange has a deadline: a server that keeps the transfer alive
// but never finishes it is given up on at the limit, not waited for.
TEST(SourceDeadline, WholeExchangeIsBounded) {
    LocalHttpServer slow([](const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        return LocalHttpServer::respond("200 OK", "late");
    });
    Result<Url> url = parseUrl(slow.url("/late"));
    ASSERT_TRUE(url);
    Result<std::string> within = httpGet(*url, false, kMaxSourceBytes, std::chrono::seconds(5));
    ASSERT_TRUE(within) << within.error().message;
    EXPECT_EQ(*within, "late");
    Result<std::string> past = httpGet(*url, false, kMaxSourceBytes, std::chrono::milliseconds(200));
    ASSERT_FALSE(past);
    EXPECT_NE(past.error().message.find("timed out"), std::string::npos) << past.error().message;
}

}  // namespace
}  // namespace orvik::parameter
