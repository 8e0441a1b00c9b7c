// The PAM credentials authenticator, step by step with crafted messages.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/zun/authpam.h"
#include "support/pam_conversation.h"

namespace orvik::zun {
namespace {

using testing::answersOf;
using testing::converseRequest;
using testing::daemonRequest;
using testing::enterConversation;
using testing::failed;
using testing::item;
using testing::methods;
using testing::prompt;
using testing::RecordingPrompter;
using testing::reply;
using testing::succeeded;
using testing::tokenOfNext;

// Typed as a signed 64-bit integer because the tests put it straight into a plist value, which
// keeps signed and unsigned integers apart; the unsigned zero has a case of its own below.
constexpr std::int64_t kStatusOk = 0;

// Each case hands its message to a fresh authenticator as the first one it sees. What is checked
// is the token in the message sent back and the stage reached, so a change in the order of
// preference shows up in both.
TEST(PamMethods, CertificateWinsThenPamThenNothing) {
    struct Case {
        const char* name;
        Message message;
        const char* token;  // empty: the run fails
        // Expected after the call, also for a run that failed: a refused list leaves the stage at
        // expectMethods.
        pamstage stage;
    };
    // The position in the list does not matter: "certificate" wins before or after "PAM". An entry
    // that is not text is passed over, so {"PAM", 7} still gives PAM. A missing status counts as
    // accepted, as does zero of either signedness, while 3, -500 and the text "0" each end the run
    // even though PAM is on offer. Names are compared with their case.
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
        RecordingPrompter prompter;
        // The authenticator works on this very prompter, not on a copy: the other tests read what
        // it recorded after calling Next. Keep it declared first, so that it outlives the
        // authenticator.
        pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
        std::optional<Message> next = auth.Next(c.message);
        EXPECT_EQ(auth.stage(), c.stage);
        if (*c.token) {
            EXPECT_EQ(tokenOfNext(next), c.token);
            // Guards the dereference below. A failed ASSERT leaves the whole test, so the
            // remaining cases are then not run.
            ASSERT_TRUE(next);
            // The step goes out as a request of our own, not as a reply to the message just
            // handled.
            EXPECT_FALSE(next->Reply);
            EXPECT_FALSE(auth.completion()->closed());
        } else {
            EXPECT_FALSE(next);
            EXPECT_TRUE(failed(auth));
        }
    }
}

// Once the certificate was chosen there is no conversation: whatever comes next decides the run.
// Only the status of 1 fails it here; a reply without a status, and even a request from the
// daemon, count as success.
TEST(PamMethods, CertificateEndsOnNextMessageUnlessRejected) {
    const std::vector<std::pair<Message, bool>> cases = {
        {reply({{"status", kStatusOk}}), true},
        {reply({}), true},
        {daemonRequest({{"request", "anything"}}), true},
        {reply({{"status", std::uint64_t{1}}}), false},
    };
    for (const auto& [message, success] : cases) {
        RecordingPrompter prompter;
        pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
        // Brings the authenticator to the stage under test; without it the message would be judged
        // as a list of methods.
        ASSERT_EQ(tokenOfNext(auth.Next(methods({"certificate"}))), "certificate");
        EXPECT_FALSE(auth.Next(message));
        // Both outcomes are asserted, so a run that is neither succeeded nor failed is caught
        // whichever one the case expects.
        EXPECT_EQ(succeeded(auth), success);
        EXPECT_EQ(failed(auth), !success);
    }
}

// Prompts are matched by a piece of their text without regard to case: "USERNAME" gets the user
// name and "Your PASSWORD please" the password. A prompt that matches neither gets no answer and
// no placeholder, so "PIN:" followed by "Password:" yields one answer, not two. Items of the
// unknown type 9 are passed over.
TEST(PamConversation, AutofillAnswersByPromptText) {
    struct Case {
        // Must hold an array, since the loop dereferences get<plist::Array>() directly.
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
        RecordingPrompter prompter;
        pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
        enterConversation(auth);
        std::optional<Message> answer = auth.Next(daemonRequest(converseRequest(*c.items.get<plist::Array>())));
        EXPECT_TRUE(prompter.shown.empty());  // nothing shown, no secret printed
        EXPECT_TRUE(prompter.asked.empty());  // nobody asked
        // Holds for the lone "PIN:" too: a message is sent although its list of answers is empty,
        // and the run stays open for the daemon to decide.
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->Reply);
        EXPECT_EQ(answersOf(answer), c.answers);
        EXPECT_FALSE(auth.completion()->closed());
    }
}

// Type 2 is information and leaves the run going; type 3 is an error and ends it, even where a
// password prompt that could be answered follows in the same message. An error without any text
// still fails the run but shows nothing, unlike one whose text is empty.
TEST(PamConversation, InformationAndErrorItems) {
    struct Case {
        plist::Document items;
        std::vector<std::string> shown;  // one line each
        bool fails;
    };
    const std::vector<Case> cases = {
        {plist::Array{item(2, "Welcome"), item(1, "Password:")}, {"Welcome"}, false},
        {plist::Array{item(2, "")}, {}, false},
        {plist::Array{item(2, "one"), item(2, "two")}, {"one", "two"}, false},
        {plist::Array{item(3, "Account locked"), item(1, "Password:")}, {"Account locked"}, true},
        {plist::Array{item(3, "")}, {""}, true},  // an error is a line even when empty
        {plist::Array{plist::Dictionary{{"type", std::int64_t{3}}}}, {}, true},
    };
    for (const Case& c : cases) {
        RecordingPrompter prompter;
        pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
        enterConversation(auth);
        std::optional<Message> answer = auth.Next(daemonRequest(converseRequest(*c.items.get<plist::Array>())));
        EXPECT_EQ(prompter.shown, c.shown);
        EXPECT_TRUE(prompter.asked.empty());
        EXPECT_EQ(failed(auth), c.fails);
        // A message goes back exactly when the run goes on. Items that ask nothing, such as two
        // lines of information, are therefore still answered.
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
        {"\x1b]0;owned\x07title", "\\x1b]0;owned\\atitle"},  // OSC retitle
        {"\x1b[2J\x1b[Hlogin: ", "\\x1b[2J\\x1b[Hlogin: "},  // clear screen, home
        {"Password:\r\x1b[K", "Password:\\r\\x1b[K"},        // overwrite the line
        {"del\x7f bell\x07 nul", "del\\x7f bell\\a nul"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\u009b31m"},  // C1 CSI
        {"a\u202egnp.exe b\u2066c\u2069 d\u200fe\u061c", "a\\u202egnp.exe b\\u2066c\\u2069 d\\u200fe\\u061c"},
        {"bad \xff\xc3 utf8", "bad \\xff\\xc3 utf8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Information and error lines must be treated alike; that type 3 also fails the run does
        // not matter here.
        for (std::int64_t type : {2, 3}) {
            RecordingPrompter prompter;
            pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
            enterConversation(auth);
            auth.Next(daemonRequest(converseRequest({item(type, c.text)})));
            // Compares the whole list, so "two\nlines" has to arrive as one entry with the line
            // break inside, not as two.
            EXPECT_EQ(prompter.shown, std::vector<std::string>{c.shown});
        }
        // A prompt is handed over the same way.
        RecordingPrompter prompter({std::string("typed")});
        // Needs the interactive form: with credentials the prompter is not asked.
        pamCredentialsAuth auth = PAMCredentialsInteractiveAuth(prompter);
        enterConversation(auth);
        auth.Next(daemonRequest(converseRequest({item(1, c.text)})));
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].prompt, c.shown);
    }
}

TEST(PamConversation, MessagesThatEndTheRun) {
    struct Case {
        const char* name;
        Message message;
        bool success;
    };
    // An empty list of items is how a conversation ends well. A malformed item fails the run even
    // if its text looks answerable: "Password:" with type -1 gets no password.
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
        RecordingPrompter prompter;
        pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
        enterConversation(auth);
        EXPECT_FALSE(auth.Next(c.message));
        EXPECT_EQ(succeeded(auth), c.success);
        EXPECT_EQ(failed(auth), !c.success);
    }
    // A reply with status 0 is only acknowledged.
    RecordingPrompter prompter;
    pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
    enterConversation(auth);
    // No message to send does not mean the run is over. The caller has to look at completion,
    // which stays open until the daemon's next request.
    EXPECT_FALSE(auth.Next(reply({{"status", kStatusOk}})));
    EXPECT_FALSE(auth.completion()->closed());
}

// Without credentials every prompt goes to the prompter: visible unless the
// item says "echo" false, the answer as typed, a failed answer failing the run.
TEST(PamInteractive, PromptsAreAskedByTheirEcho) {
    struct Case {
        std::optional<plist::Value> echo;
        Result<std::string> typed;
        bool secret;
        std::vector<std::string> answers;  // empty: the step fails
    };
    // Only the boolean false hides the typing; the text "no" and the integer 0 leave it visible.
    const std::vector<Case> cases = {
        {std::nullopt, std::string("user1"), false, {"user1"}},
        {plist::Value(true), std::string("x y"), false, {"x y"}},
        {plist::Value("no"), std::string("x"), false, {"x"}},  // not a boolean: echo on
        {plist::Value(std::int64_t{0}), std::string("x"), false, {"x"}},
        {plist::Value(false), std::string("hunter2"), true, {"hunter2"}},
        {plist::Value(false), std::string(), true, {""}},  // an empty answer is still an answer
        {plist::Value(true), fail("EOF"), false, {}},
        {plist::Value(false), fail("inappropriate ioctl for device"), true, {}},
    };
    for (const Case& c : cases) {
        RecordingPrompter prompter({c.typed});
        pamCredentialsAuth auth = PAMCredentialsInteractiveAuth(prompter);
        enterConversation(auth);
        std::optional<Message> answer = auth.Next(daemonRequest(converseRequest({prompt("Name: ", c.echo)})));
        // Expected for the failing answers as well: the prompt is put once and not repeated after
        // an error.
        EXPECT_EQ(prompter.asked, (std::vector<RecordingPrompter::Asked>{{"Name: ", c.secret}}));
        EXPECT_TRUE(prompter.shown.empty());
        // The list {""} has one element, so empty() is false and the run must go on; {} stands for
        // no answer at all and means failure.
        EXPECT_EQ(failed(auth), c.answers.empty());
        EXPECT_EQ(answersOf(answer), c.answers);
    }
}

// All items come in one message. The scripted answers are used up in the order of the prompts, and
// neither the information line nor the type 9 item takes one, so "s3cret" still meets "Password:
// ".
TEST(PamInteractive, EveryPromptOfAConversationIsAskedInTurn) {
    RecordingPrompter prompter({std::string("alice"), std::string("s3cret")});
    pamCredentialsAuth auth = PAMCredentialsInteractiveAuth(prompter);
    enterConversation(auth);
    std::optional<Message> answer =
        auth.Next(daemonRequest(converseRequest({item(2, "Welcome"), prompt("login: ", std::nullopt), item(9, "odd"),
                                                 prompt("Password: ", plist::Value(false))})));
    EXPECT_EQ(prompter.shown, std::vector<std::string>{"Welcome"});
    EXPECT_EQ(prompter.asked, (std::vector<RecordingPrompter::Asked>{{"login: ", false}, {"Password: ", true}}));
    EXPECT_EQ(answersOf(answer), (std::vector<std::string>{"alice", "s3cret"}));
    EXPECT_FALSE(auth.completion()->closed());
}

// A prompter that takes its time, as a user at the terminal does.
class SlowPrompter final : public Prompter {
public:
    explicit SlowPrompter(std::chrono::milliseconds pause) : pause_(pause) {}
    void show(std::string_view) override {}
    Result<std::string> askLine(std::string_view) override { return slowly(); }
    Result<std::string> askSecret(std::string_view) override { return slowly(); }

private:
    // Blocks the calling thread, so the pause passes inside Next, where a user's typing time
    // would. Both kinds of question use it, which keeps the timing independent of echo.
    Result<std::string> slowly() {
        std::this_thread::sleep_for(pause_);
        return std::string("typed");
    }
    std::chrono::milliseconds pause_;
};

// No honest daemon asks 33 times: the 32nd round is answered, the 33rd ends
// the conversation.
TEST(PamConversation, RoundsAreBounded) {
    RecordingPrompter prompter;
    pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
    enterConversation(auth);
    const Message again = daemonRequest(converseRequest({item(1, "Password:")}));
    // Counts from 1 through the bound itself, so every permitted round is answered before the
    // extra one. Entering the conversation beforehand uses up no round.
    for (std::size_t round = 1; round <= kMaxConverseRounds; ++round) {
        ASSERT_EQ(answersOf(auth.Next(again)), std::vector<std::string>{"s3cret"}) << "round " << round;
        ASSERT_FALSE(auth.completion()->closed());
    }
    EXPECT_FALSE(auth.Next(again));
    EXPECT_TRUE(failed(auth));
}

// The time limit counts the daemon's time, not the user's at the terminal.
TEST(PamConversation, TimeIsBoundedExceptAtTheTerminal) {
    using namespace std::chrono_literals;
    const Message again = daemonRequest(converseRequest({item(1, "Password:")}));
    {
        RecordingPrompter prompter;
        pamCredentialsAuth auth = PAMCredentialsAuth("alice", "s3cret", prompter);
        enterConversation(auth);
        auth.limitTime(200ms);
        EXPECT_EQ(answersOf(auth.Next(again)), std::vector<std::string>{"s3cret"});  // within the limit
        // Longer than the limit by itself, so the next call is late however fast the rest runs.
        std::this_thread::sleep_for(250ms);                                          // the daemon dawdles
        // The same message was answered a moment ago; only the elapsed time makes the difference.
        EXPECT_FALSE(auth.Next(again));
        EXPECT_TRUE(failed(auth));
    }
    {
        // One pause fits the limit but two do not. If typing counted, 300 ms would have gone by
        // when the third round starts, and it would be refused.
        SlowPrompter user(150ms);
        pamCredentialsAuth auth = PAMCredentialsInteractiveAuth(user);
        enterConversation(auth);
        auth.limitTime(200ms);
        for (int round = 0; round < 3; ++round) {  // 450 ms at the terminal
            EXPECT_EQ(answersOf(auth.Next(again)), std::vector<std::string>{"typed"}) << "round " << round;
        }
        EXPECT_FALSE(auth.completion()->closed());
    }
}

}  // namespace
}  // namespace orvik::zun
