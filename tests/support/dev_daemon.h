#pragma once
// A fixture running the development daemon for each test: a Unix socket in a
// folder named after the test, a TCP port on 127.0.0.1 chosen by the system,
// and the daemon's log of what it received beside the folder.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "zund-dev/server.h"

namespace orvik::testing {

class DevDaemonTest : public ::testing::Test {
protected:
    // `prefix` starts the names of the test's folder and log.
    explicit DevDaemonTest(std::string prefix) : prefix_(std::move(prefix)) {}

    // Fills in the configuration; start() starts the daemon with it.
    void SetUp() override {
        dir_ = ::testing::TempDir() + prefix_ + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        config.unixPath = dir_ + "/zund";
        config.tcp = "127.0.0.1:0";
        config.logFile = dir_ + ".log";
        std::remove(config.logFile.c_str());
    }

    void start() {
        server = std::make_unique<zund_dev::Server>(config);
        auto started = server->start();
        ASSERT_TRUE(started) << started.error().message;
    }

    std::string daemonLog() const {
        std::ifstream in(config.logFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_;
    zund_dev::Config config;
    std::unique_ptr<zund_dev::Server> server;

private:
    std::string prefix_;
};

}  // namespace orvik::testing
