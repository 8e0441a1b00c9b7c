// The built program against daemons and endpoints that misbehave on purpose:
// texts full of terminal controls, a flood of requests while the user sits at
// a prompt, a handshake or a connect that never completes; and what the
// process shows of itself while a prompt waits (signal masks, dumpability).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main/run_process.h"
#include "zund-dev/server.h"

namespace {

using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class HostilePeer : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = ::testing::TempDir() + "orvik_hostile_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        config.tcp = "127.0.0.1:0";
    }
    void start() {
        server = std::make_unique<zund_dev::Server>(config);
        auto started = server->start();
        ASSERT_TRUE(started) << started.error().message;
    }
    std::string url(const std::string& userinfo = "") const {
        return "zun://" + userinfo + "127.0.0.1:" + std::to_string(server->tcpPort());
    }

    std::string base_;
    zund_dev::Config config;
    std::unique_ptr<zund_dev::Server> server;
};

// The last log line's message, without date and time.
std::string lastMessage(const std::string& err) {
    std::string line;
    std::istringstream lines(err);
    for (std::string next; std::getline(lines, next);) line = next;
    return line.size() > 20 ? line.substr(20) : line;
}

TEST_F(HostilePeer, DaemonTextsReachTheTerminalWithoutTheirControls) {
    // Retitle the window, clear the screen, overwrite the line, reorder text;
    // readable text, also beyond ASCII, stays as it is.
    config.prompts = {{2, "\x1b]0;owned\x07Willkommen, Jürgen\x1b[2J\r\xc2\x9b" "1A\u202eend", -1},
                      {1, "login:", 1},
                      {1, "Password:", 0}};
    start();
    ProcessResult run = runOrvik({"-url", url("user:secret@"), "-format", "json", "test.secret"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\\x1b]0;owned\\aWillkommen, Jürgen\\x1b[2J\\r\\u009b1A\\u202eend\n\"classified\"\n");

    config.prompts = {{3, "\x1b[31mAccount locked\x1b[0m", -1}};
    server.reset();
    start();
    run = runOrvik({"-url", url("user:secret@"), "test.secret"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "\\x1b[31mAccount locked\\x1b[0m\n");
}

}  // namespace
