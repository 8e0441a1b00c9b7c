// Client::Auth against a scripted daemon over a real TLS connection.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/zun/authpam.h"
#include "net/zun/client.h"
#include "support/auth_daemon.h"
#include "support/pam_conversation.h"

namespace orvik::zun {
namespace {

using testing::AuthDaemon;
using testing::contentsOf;
using testing::converseRequest;
using testing::item;
using testing::RecordingPrompter;
using testing::requestOf;

// The type makes this a signed 64-bit status; the rejecting replies below carry unsigned ones.
constexpr std::int64_t kZero = 0;

plist::Document ok() { return plist::Dictionary{{"status", kZero}}; }
plist::Document offering(const plist::Array& methods) {
    return plist::Dictionary{{"status", kZero}, {"response", methods}};
}

// Receives the next message; a missing one fails the script.
Message expectMessage(AuthDaemon& daemon, const std::string& request) {
    std::optional<Message> message = daemon.receive();
    // The ASSERT macros of gtest need a function returning void, so a missing message is recorded
    // with EXPECT and an empty one is returned. The script then goes on to its next step.
    EXPECT_TRUE(message) << "waiting for " << request;
    if (!message) return {};
    EXPECT_EQ(requestOf(*message), request);
    // What the client sends here must be a request of its own, even when it answers a question of
    // the daemon.
    EXPECT_FALSE(message->Reply);
    return *message;
}

std::string tokenOf(const Message& message) {
    // The dictionary and then the text are copied, so the returned string does not depend on the
    // message.
    const auto parameters = *contentsOf(message).at("parameters").get<plist::Dictionary>();
    return std::string(*parameters.at("token").get<std::string_view>());
}

TEST(ClientAuth, PamConversationContinuesTheNumbering) {
    std::vector<std::int64_t> ids;
    std::vector<std::string> answers;
    AuthDaemon daemon([&](AuthDaemon& d) {
        Message version = expectMessage(d, "build.version");
        ids.push_back(version.ID);
        d.reply(version, {{"status", kZero}, {"response", "5"}});

        Message methods = expectMessage(d, "authenticator.methods");
        ids.push_back(methods.ID);
        d.reply(methods, offering({"PAM"}));
        Message authenticate = expectMessage(d, "authenticator.authenticate");
        ids.push_back(authenticate.ID);
        EXPECT_EQ(tokenOf(authenticate), "PAM");
        d.reply(authenticate, ok());

        d.request(converseRequest({item(1, "login:"), item(1, "Password:")}));
        Message converse = expectMessage(d, "authenticator.converse");
        ids.push_back(converse.ID);
        for (const auto answer :
             *contentsOf(converse).at("parameters").get<plist::Dictionary>()->at("items").get<plist::Array>()) {
            answers.emplace_back(*answer.get<plist::Dictionary>()->at("message").get<std::string_view>());
        }
        d.reply(converse, ok());
        d.request(converseRequest({}));
    });
    auto client = daemon.connect();
    ASSERT_TRUE(client);

    auto replies = client->NewReplyQueue();
    ASSERT_TRUE(client->Send("build.version", plist::Dictionary{}, replies));
    ASSERT_TRUE(replies->take(Clock::now() + std::chrono::seconds(5)));

    RecordingPrompter prompter;
    pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
    Result<void> done = client->Auth(auth);
    EXPECT_TRUE(done) << done.error().message;
    EXPECT_TRUE(client->Authenticated());
    client.reset();  // ends the connection so the script can finish
    daemon.join();
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(answers, (std::vector<std::string>{"alice", "s3cret"}));
}

// With both methods on offer the certificate is chosen, although PAM is listed first. No
// conversation follows: the reply to authenticate already completes the run, and the empty
// credentials are never needed.
TEST(ClientAuth, CertificateMethodSucceedsOnTheNextMessage) {
    std::string token;
    AuthDaemon daemon([&](AuthDaemon& d) {
        d.reply(expectMessage(d, "authenticator.methods"), offering({"PAM", "certificate"}));
        Message authenticate = expectMessage(d, "authenticator.authenticate");
        token = tokenOf(authenticate);
        d.reply(authenticate, ok());
    });
    auto client = daemon.connect();
    ASSERT_TRUE(client);
    RecordingPrompter prompter;
    pamCredentialsAuth auth = PAMCredentialsAuth("", "", prompter);
    EXPECT_TRUE(client->Auth(auth));
    EXPECT_TRUE(client->Authenticated());
    client.reset();
    daemon.join();
    EXPECT_EQ(token, "certificate");
}

TEST(ClientAuth, EveryRefusalIsAMalformedReply) {
    // Each script refuses one step later than the one before: at the method list, at its status,
    // during the conversation, and after the answers were sent.
    const std::vector<std::pair<const char*, AuthDaemon::Script>> scripts = {
        {"no methods", [](AuthDaemon& d) { d.reply(expectMessage(d, "authenticator.methods"), offering({})); }},
        {"rejected methods",
         [](AuthDaemon& d) {
             d.reply(expectMessage(d, "authenticator.methods"),
                     {{"status", std::uint64_t{3}}, {"response", plist::Array{"PAM"}}});
         }},
        {"error item",
         [](AuthDaemon& d) {
             d.reply(expectMessage(d, "authenticator.methods"), offering({"PAM"}));
             d.reply(expectMessage(d, "authenticator.authenticate"), ok());
             // An item of type 3 is an error. The client gives up without answering, so the script
             // does not wait for another converse message.
             d.request(converseRequest({item(3, "Authentication failure")}));
         }},
        {"rejected answer",
         [](AuthDaemon& d) {
             d.reply(expectMessage(d, "authenticator.methods"), offering({"PAM"}));
             d.reply(expectMessage(d, "authenticator.authenticate"), ok());
             d.request(converseRequest({item(1, "Password:")}));
             d.reply(expectMessage(d, "authenticator.converse"), {{"status", std::uint64_t{7}}});
         }},
    };
    for (const auto& [name, script] : scripts) {
        SCOPED_TRACE(name);
        AuthDaemon daemon(script);
        auto client = daemon.connect();
        ASSERT_TRUE(client);
        RecordingPrompter prompter;
        pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
        Result<void> done = client->Auth(auth);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message, "malformed auth reply");
        EXPECT_FALSE(client->Authenticated());
        // Whatever the daemon provokes, the password must not reach the screen. Nobody is asked
        // either, because the credentials were given.
        for (const std::string& shown : prompter.shown) EXPECT_EQ(shown.find("s3cret"), std::string::npos);
        EXPECT_TRUE(prompter.asked.empty());
        client.reset();
    }
}

TEST(ClientAuth, ConnectionLossEndsTheWait) {
    AuthDaemon daemon([](AuthDaemon& d) {
        d.reply(expectMessage(d, "authenticator.methods"), offering({"PAM"}));
        // The request is taken but left unanswered, so the client is still waiting for a reply
        // when the connection goes.
        expectMessage(d, "authenticator.authenticate");
        d.hangUp();
    });
    auto client = daemon.connect();
    ASSERT_TRUE(client);
    RecordingPrompter prompter;
    pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
    Result<void> done = client->Auth(auth);
    ASSERT_FALSE(done);
    // A lost connection must stay distinguishable from a refusal by the daemon. The exact text is
    // left open.
    EXPECT_NE(done.error().message, "malformed auth reply");
    EXPECT_FALSE(client->Authenticated());
}

// Waits out the 5-second bound once.
TEST(ClientAuth, SilentDaemonIsGivenUpOn) {
    // Holds the script, and with it the connection, open until Auth has returned. If the script
    // ended early, the client might see a closed connection instead of silence. It is declared
    // before the daemon so that it outlives the script waiting on it.
    std::promise<void> gaveUp;
    AuthDaemon daemon([&](AuthDaemon& d) {
        expectMessage(d, "authenticator.methods");
        gaveUp.get_future().wait();
    });
    auto client = daemon.connect();
    ASSERT_TRUE(client);
    RecordingPrompter prompter;
    pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
    Result<void> done = client->Auth(auth);
    // Released before the assertions, since a failing ASSERT returns at once and would leave the
    // script waiting while the daemon is destroyed.
    gaveUp.set_value();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "context deadline exceeded");
    EXPECT_FALSE(client->Authenticated());
}

}  // namespace
}  // namespace orvik::zun
