// The PAM credentials authenticator, step by step with crafted messages.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/auth_daemon.h"
#include "net/zun/authpam.h"
#include "support/pipes.h"
#include "support/terminal_pty.h"

namespace orvik::zun {
namespace {

using testing::converseRequest;
using testing::item;

constexpr std::int64_t kStatusOk = 0;

Message reply(const plist::Dictionary& contents) { return Message{1, contents, true}; }
Message daemonRequest(const plist::Document& contents) { return Message{9, contents, false}; }
Message daemonRequest(const plist::Dictionary& contents) { return Message{9, contents, false}; }

Message methods(const plist::Array& offered) { return reply({{"status", kStatusOk}, {"response", offered}}); }

bool failed(const pamCredentialsAuth& auth) {
    return auth.completion()->closed() && auth.completion()->failure() &&
           auth.completion()->failure()->message == "malformed auth reply";
}
bool succeeded(const pamCredentialsAuth& auth) {
    return auth.completion()->closed() && !auth.completion()->failure();
}

std::string tokenOfNext(const std::optional<Message>& message) {
    if (!message || !message->Contents) return {};
    const auto contents = *message->Contents->get<plist::Dictionary>();
    const auto parameters = *contents.at("parameters").get<plist::Dictionary>();
    return std::string(*parameters.at("token").get<std::string_view>());
}

// Brings an authenticator into the PAM conversation.
void enterConversation(pamCredentialsAuth& auth) {
    ASSERT_EQ(tokenOfNext(auth.Next(methods({"PAM"}))), "PAM");
    EXPECT_FALSE(auth.Next(reply({{"status", kStatusOk}})));
    ASSERT_EQ(auth.stage(), pamstage::expectConverse);
}

// The "message" texts of a converse answer, in order.
std::vector<std::string> answersOf(const std::optional<Message>& message) {
    std::vector<std::string> out;
    if (!message) return out;
    const auto contents = *message->Contents->get<plist::Dictionary>();
    EXPECT_EQ(*contents.at("request").get<std::string_view>(), "authenticator.converse");
    const auto items = *contents.at("parameters").get<plist::Dictionary>()->at("items").get<plist::Array>();
    for (const auto answer : items) {
        out.emplace_back(*answer.get<plist::Dictionary>()->at("message").get<std::string_view>());
    }
    return out;
}

TEST(PamMethods, CertificateWinsThenPamThenNothing) {
    struct Case {
        const char* name;
        Message message;
        const char* token;  // empty: the run fails
        pamstage stage;
    };
    const std::vector<Case> cases = {
        {"pam and certificate", methods({"PAM", "certificate"}), "certificate", pamstage::expectCertificate},
        {"certificate first", methods({"certificate", "PAM"}), "certificate", pamstage::expectCertificate},
        {"pam among others", methods({"PAM", std::int64_t{7}}), "PAM", pamstage::expectAuthenticate},
        {"no status key", reply({{"response", plist::Array{"PAM"}}}), "PAM", pamstage::expectAuthenticate},
        {"unsigned zero status", reply({{"status", std::uint64_t{0}}, {"response", plist::Array{"PAM"}}}), "PAM",
         pamstage::expectAuthenticate},
        {"empty list", methods({}), "", pamstage::expectMethods},
        {"names differ in case", methods({"pam", "Certificate"}), "", pamstage::expectMethods},
        {"response not a list", reply({{"status", kStatusOk}, {"response", "PAM"}}), "", pamstage::expectMethods},
        {"rejected status", reply({{"status", std::uint64_t{3}}, {"response", plist::Array{"PAM"}}}), "",
         pamstage::expectMethods},
        {"negative status", reply({{"status", std::int64_t{-500}}, {"response", plist::Array{"PAM"}}}), "",
         pamstage::expectMethods},
        {"status as text", reply({{"status", "0"}, {"response", plist::Array{"PAM"}}}), "", pamstage::expectMethods},
        {"contents not a dictionary", Message{1, plist::Array{"PAM"}, true}, "", pamstage::expectMethods},
        {"no contents", Message{1, std::nullopt, true}, "", pamstage::expectMethods},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret");
        std::optional<Message> next = auth.Next(c.message);
        EXPECT_EQ(auth.stage(), c.stage);
        if (*c.token) {
            EXPECT_EQ(tokenOfNext(next), c.token);
            ASSERT_TRUE(next);
            EXPECT_FALSE(next->Reply);
            EXPECT_FALSE(auth.completion()->closed());
        } else {
            EXPECT_FALSE(next);
            EXPECT_TRUE(failed(auth));
        }
    }
}

TEST(PamMethods, CertificateEndsOnNextMessageUnlessRejected) {
    const std::vector<std::pair<Message, bool>> cases = {
        {reply({{"status", kStatusOk}}), true},
        {reply({}), true},
        {daemonRequest({{"request", "anything"}}), true},
        {reply({{"status", std::uint64_t{1}}}), false},
    };
    for (const auto& [message, success] : cases) {
        pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret");
        ASSERT_EQ(tokenOfNext(auth.Next(methods({"certificate"}))), "certificate");
        EXPECT_FALSE(auth.Next(message));
        EXPECT_EQ(succeeded(auth), success);
        EXPECT_EQ(failed(auth), !success);
    }
}

TEST(PamConversation, AutofillAnswersByPromptText) {
    struct Case {
        plist::Document items;
        std::vector<std::string> answers;
    };
    const std::vector<Case> cases = {
        {plist::Array{item(1, "Password:")}, {"s3cret"}},
        {plist::Array{item(1, "login:")}, {"alice"}},
        {plist::Array{item(1, "Login password:")}, {"alice"}},  // the user-name test comes first
        {plist::Array{item(1, "PIN:"), item(1, "Password:")}, {"s3cret"}},
        {plist::Array{item(1, "USERNAME"), item(9, "odd"), item(1, "Your PASSWORD please")}, {"alice", "s3cret"}},
        {plist::Array{item(1, "PIN:")}, {}},
    };
    for (const Case& c : cases) {
        pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret");
        enterConversation(auth);
        ::testing::internal::CaptureStdout();
        std::optional<Message> answer = auth.Next(daemonRequest(converseRequest(*c.items.get<plist::Array>())));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // nothing shown, no secret printed
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->Reply);
        EXPECT_EQ(answersOf(answer), c.answers);
        EXPECT_FALSE(auth.completion()->closed());
    }
}

TEST(PamConversation, InformationAndErrorItems) {
    struct Case {
        plist::Document items;
        std::string shown;
        bool fails;
    };
    const std::vector<Case> cases = {
        {plist::Array{item(2, "Welcome"), item(1, "Password:")}, "Welcome\n", false},
        {plist::Array{item(2, "")}, "", false},
        {plist::Array{item(3, "Account locked"), item(1, "Password:")}, "Account locked\n", true},
        {plist::Array{plist::Dictionary{{"type", std::int64_t{3}}}}, "", true},
    };
    for (const Case& c : cases) {
        pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret");
        enterConversation(auth);
        ::testing::internal::CaptureStdout();
        std::optional<Message> answer = auth.Next(daemonRequest(converseRequest(*c.items.get<plist::Array>())));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.shown);
        EXPECT_EQ(failed(auth), c.fails);
        EXPECT_EQ(answer.has_value(), !c.fails);
    }
}

TEST(PamConversation, DaemonTextsAreShownWithoutTheirControls) {
    struct Case {
        std::string text;
        std::string shown;  // without the line end
    };
    const std::vector<Case> cases = {
        {"Grüße, 世界\tok", "Grüße, 世界\tok"},  // readable text and tabs unchanged
        {"two\nlines", "two\nlines"},
        {"quote \" and back\\slash", "quote \" and back\\slash"},
        {"\x1b]0;owned\x07title", "\\x1b]0;owned\\atitle"},           // OSC retitle
        {"\x1b[2J\x1b[Hlogin: ", "\\x1b[2J\\x1b[Hlogin: "},           // clear screen, home
        {"Password:\r\x1b[K", "Password:\\r\\x1b[K"},                  // overwrite the line
        {"del\x7f bell\x07 nul", "del\\x7f bell\\a nul"},
        {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},                          // C1 CSI
        {"a\u202egnp.exe b\u2066c\u2069 d\u200fe\u061c", "a\\u202egnp.exe b\\u2066c\\u2069 d\\u200fe\\u061c"},
        {"bad \xff\xc3 utf8", "bad \\xff\\xc3 utf8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (std::int64_t type : {2, 3}) {
            pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret");
            enterConversation(auth);
            ::testing::internal::CaptureStdout();
            auth.Next(daemonRequest(converseRequest({item(type, c.text)})));
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.shown + "\n");
        }
    }
}

TEST(PamConversation, MessagesThatEndTheRun) {
    struct Case {
        const char* name;
        Message message;
        bool success;
    };
    const std::vector<Case> cases = {
        {"empty items", daemonRequest(converseRequest({})), true},
        {"other request", daemonRequest({{"request", "observer.observe"}}), false},
        {"no parameters", daemonRequest({{"request", "authenticator.converse"}}), false},
        {"items not a list",
         daemonRequest({{"request", "authenticator.converse"}, {"parameters", plist::Dictionary{{"items", "x"}}}}),
         false},
        {"item not a dictionary", daemonRequest(converseRequest({"Password:"})), false},
        {"negative type", daemonRequest(converseRequest({item(-1, "Password:")})), false},
        {"prompt without text", daemonRequest(converseRequest({plist::Dictionary{{"type", std::int64_t{1}}}})), false},
        {"rejected answer", reply({{"status", std::uint64_t{7}}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret");
        enterConversation(auth);
        EXPECT_FALSE(auth.Next(c.message));
        EXPECT_EQ(succeeded(auth), c.success);
        EXPECT_EQ(failed(auth), !c.success);
    }
    // A reply with status 0 is only acknowledged.
    pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret");
    enterConversation(auth);
    EXPECT_FALSE(auth.Next(reply({{"status", kStatusOk}})));
    EXPECT_FALSE(auth.completion()->closed());
}

// Standard input replaced for the duration of one interactive step.
class StdinFrom {
public:
    explicit StdinFrom(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
    ~StdinFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

using orvik::testing::pipeWith;

struct Interactive {
    std::optional<Message> answer;
    std::string shown;
    bool failed;
};

Interactive askInteractively(int stdinFd, const plist::Document& prompt) {
    pamCredentialsAuth auth = PAMCredentialsInteractiveAuth();
    enterConversation(auth);
    StdinFrom redirected(stdinFd);
    ::testing::internal::CaptureStdout();
    Interactive out;
    out.answer = auth.Next(daemonRequest(converseRequest({prompt})));
    out.shown = ::testing::internal::GetCapturedStdout();
    out.failed = failed(auth);
    return out;
}

plist::Document prompt(const std::string& text, std::optional<plist::Value> echo) {
    if (!echo) return item(1, text);
    return plist::Dictionary{{"type", std::int64_t{1}}, {"message", text}, {"echo", *echo}};
}

TEST(PamInteractive, EchoedPromptsReadStandardInput) {
    struct Case {
        std::optional<plist::Value> echo;
        std::string input;
        std::vector<std::string> answers;  // empty: the step fails
    };
    const std::vector<Case> cases = {
        {std::nullopt, "user1\r\n", {"user1"}},
        {plist::Value(true), "user1\nuser2\n", {"user1"}},
        {plist::Value("no"), "x y\n", {"x y"}},  // not a boolean: echo on
        {plist::Value(true), "", {}},
    };
    for (const Case& c : cases) {
        const int fd = pipeWith(c.input);
        Interactive result = askInteractively(fd, prompt("Name: ", c.echo));
        ::close(fd);
        EXPECT_EQ(result.shown, "Name: ");
        EXPECT_EQ(result.failed, c.answers.empty());
        EXPECT_EQ(answersOf(result.answer), c.answers);
    }
}

TEST(PamInteractive, PromptsAreShownWithoutTheirControls) {
    const int fd = pipeWith("user1\n");
    Interactive result = askInteractively(fd, prompt("\x1b[2J\x1b]0;x\x07Name\u202e: ", plist::Value(true)));
    ::close(fd);
    EXPECT_EQ(result.shown, "\\x1b[2J\\x1b]0;x\\aName\\u202e: ");
    EXPECT_EQ(answersOf(result.answer), std::vector<std::string>{"user1"});
}

TEST(PamInteractive, HiddenPromptNeedsATerminal) {
    const int fd = pipeWith("hunter2\n");
    Interactive result = askInteractively(fd, prompt("Password: ", plist::Value(false)));
    ::close(fd);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.shown.find("hunter2"), std::string::npos);
}

TEST(PamInteractive, HiddenPromptReadsTheTerminalWithoutEcho) {
    testing::Pty pty;
    ASSERT_TRUE(pty.ok());
    std::thread typist = testing::typeWhenQuiet(pty, "hunter2\n");
    Interactive result = askInteractively(pty.slave, prompt("Password: ", plist::Value(false)));
    typist.join();
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(answersOf(result.answer), std::vector<std::string>{"hunter2"});
    EXPECT_EQ(result.shown, "Password: \n");
    EXPECT_EQ(pty.shown().find("hunter2"), std::string::npos);
    EXPECT_TRUE(pty.echoOn());
}

}  // namespace
}  // namespace orvik::zun
