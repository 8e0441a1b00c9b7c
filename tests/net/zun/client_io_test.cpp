// The client's I/O as its callers drive it: frames larger than the socket
// takes at once in both directions, many requests in flight, and several
// threads waiting on one client at the same time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>
#include <vector>

#include "net/zun/client.h"
#include "support/dev_daemon.h"

namespace orvik::zun {
namespace {

using plist::Dictionary;
using plist::Value;

constexpr auto kReplyWait = std::chrono::seconds(10);

class ClientIo : public orvik::testing::DevDaemonTest {
protected:
    ClientIo() : DevDaemonTest("zun_client_io_") {}
    void SetUp() override {
        DevDaemonTest::SetUp();
        start();
    }
    std::vector<std::string> addresses() const {
        return {config.unixPath, "127.0.0.1:" + std::to_string(server->tcpPort())};
    }
};

// 8 MiB out and the same back: the write goes out in pieces as the socket
// takes them while the caller waits for the reply.
TEST_F(ClientIo, LargeFramesBothWays) {
    std::vector<std::uint8_t> bytes(8 * 1024 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    const plist::Data blob(bytes);
    for (const std::string& address : addresses()) {
        SCOPED_TRACE(address);
        auto client = Dial(address, TlsSettings{});
        ASSERT_TRUE(client) << client.error().message;
        auto replies = (*client)->NewReplyQueue();
        ASSERT_TRUE((*client)->Send("echo", Dictionary{{"blob", Value(blob)}}, replies));
        auto reply = replies->take(Clock::now() + kReplyWait);
        ASSERT_TRUE(reply);
        const auto echoed = reply->Contents->get<Dictionary>()->at("response");
        EXPECT_EQ(echoed, Value(Dictionary{{"blob", Value(blob)}}));
        EXPECT_FALSE((*client)->Error->tryTake());
    }
}

// Requests sent before any reply is taken; each reply reaches its queue.
TEST_F(ClientIo, ManyRequestsInFlight) {
    auto client = Dial(config.unixPath, TlsSettings{});
    ASSERT_TRUE(client);
    std::vector<std::shared_ptr<MessageQueue>> queues;
    for (std::uint64_t i = 0; i < 200; ++i) {
        queues.push_back((*client)->NewReplyQueue());
        ASSERT_TRUE((*client)->Send("echo", Dictionary{{"n", Value(i)}}, queues.back()));
    }
    for (std::uint64_t i = queues.size(); i-- > 0;) {
        auto reply = queues[i]->take(Clock::now() + kReplyWait);
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->ID, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(reply->Contents->get<Dictionary>()->at("response"), Value(Dictionary{{"n", Value(i)}}));
    }
}

// Threads take turns running the connection: each one's replies reach it,
// whichever thread read them.
TEST_F(ClientIo, SeveralWaitingThreads) {
    auto client = Dial(config.unixPath, TlsSettings{});
    ASSERT_TRUE(client);
    std::vector<int> answered(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < answered.size(); ++t) {
        threads.emplace_back([&, t] {
            auto replies = (*client)->NewReplyQueue();
            for (std::uint64_t i = 0; i < 100; ++i) {
                const Dictionary parameters{{"thread", Value(std::uint64_t{t})}, {"n", Value(i)}};
                if (!(*client)->Send("echo", parameters, replies)) return;
                auto reply = replies->take(Clock::now() + kReplyWait);
                if (!reply || reply->Contents->get<Dictionary>()->at("response") != Value(parameters)) return;
                ++answered[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(answered, std::vector<int>(4, 100));
}

}  // namespace
}  // namespace orvik::zun
