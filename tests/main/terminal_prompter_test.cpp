// The authentication conversation at the terminal: what the user sees on
// standard output and how answers are read from standard input.
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main/terminal_prompter.h"
#include "support/pam_conversation.h"
#include "support/pipes.h"
#include "support/terminal_pty.h"

namespace orvik::cli {
namespace {

using orvik::testing::pipeWith;
using orvik::testing::Pty;
using zun::Message;
using zun::pamCredentialsAuth;
using zun::testing::answersOf;
using zun::testing::converseRequest;
using zun::testing::daemonRequest;
using zun::testing::enterConversation;
using zun::testing::failed;
using zun::testing::item;
using zun::testing::prompt;

// Standard input replaced for the duration of one interactive step.
class StdinFrom {
public:
    // Keeps a duplicate of the real standard input before descriptor 0 is replaced. The caller
    // still owns `fd` and closes it.
    explicit StdinFrom(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
    // Without this, later tests in the same process would go on reading from this one's pipe or
    // terminal.
    ~StdinFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

struct Interactive {
    std::optional<Message> answer;
    std::string shown;
    bool failed;
};

// Runs one prompt through a fresh conversation. The opening exchange comes before input is
// redirected and output captured, so `shown` holds only what the prompt step printed. Standard
// input is restored on return.
Interactive askInteractively(int stdinFd, const plist::Document& prompt) {
    TerminalPrompter terminal;
    pamCredentialsAuth auth = zun::PAMCredentialsInteractiveAuth(terminal);
    enterConversation(auth);
    StdinFrom redirected(stdinFd);
    ::testing::internal::CaptureStdout();
    Interactive out;
    out.answer = auth.Next(daemonRequest(converseRequest({prompt})));
    out.shown = ::testing::internal::GetCapturedStdout();
    out.failed = failed(auth);
    return out;
}

TEST(PamInteractive, EchoedPromptsReadStandardInput) {
    struct Case {
        std::optional<plist::Value> echo;
        std::string input;
        std::vector<std::string> answers;  // empty: the step fails
    };
    // An answer is one line without its ending, be it "\r\n" or "\n"; spaces inside it stay, and a
    // second line is not taken. Input that ends before any line fails the step.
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

// Escaping touches only the display: the prompt's controls come out as visible text, while the
// answer is read and sent as usual.
TEST(PamInteractive, PromptsAreShownWithoutTheirControls) {
    const int fd = pipeWith("user1\n");
    Interactive result = askInteractively(fd, prompt("\x1b[2J\x1b]0;x\x07Name\u202e: ", plist::Value(true)));
    ::close(fd);
    EXPECT_EQ(result.shown, "\\x1b[2J\\x1b]0;x\\aName\\u202e: ");
    EXPECT_EQ(answersOf(result.answer), std::vector<std::string>{"user1"});
}

// The pipe does hold a line that could be read, yet the step must fail instead of taking a
// password from something that is not a terminal.
TEST(PamInteractive, HiddenPromptNeedsATerminal) {
    const int fd = pipeWith("hunter2\n");
    Interactive result = askInteractively(fd, prompt("Password: ", plist::Value(false)));
    ::close(fd);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.shown.find("hunter2"), std::string::npos);
}

TEST(PamInteractive, HiddenPromptReadsTheTerminalWithoutEcho) {
    Pty pty;
    // Checked before the thread starts: leaving the test with an unjoined thread would end the
    // whole process.
    ASSERT_TRUE(pty.ok());
    // The typing needs its own thread because `askInteractively` does not return until the prompt
    // is answered.
    std::thread typist = orvik::testing::typeWhenQuiet(pty, "hunter2\n");
    Interactive result = askInteractively(pty.slave, prompt("Password: ", plist::Value(false)));
    typist.join();
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(answersOf(result.answer), std::vector<std::string>{"hunter2"});
    // The user's Enter is not echoed either, so the line feed after the prompt has to be printed
    // for later output to start on a new line.
    EXPECT_EQ(result.shown, "Password: \n");
    // Standard output is captured apart from the terminal, so the terminal's own side is searched
    // for an echoed password too.
    EXPECT_EQ(pty.shown().find("hunter2"), std::string::npos);
    // Echo must be back on once the answer is read, or the user's shell would stay silent
    // afterwards.
    EXPECT_TRUE(pty.echoOn());
}

// Information and error texts are whole lines on standard output, in their
// displayable form; answers given from credentials are never printed.
TEST(PamInteractive, DaemonTextsAreLinesOnStandardOutput) {
    struct Case {
        plist::Document items;
        std::string shown;
    };
    // The item of kind 1 is answered from the credentials and leaves no trace on the output. An
    // empty text of kind 2 prints nothing, while an empty one of kind 3 still prints its line
    // feed.
    const std::vector<Case> cases = {
        {plist::Array{item(2, "Welcome"), item(1, "Password:")}, "Welcome\n"},
        {plist::Array{item(2, "one"), item(2, ""), item(2, "two")}, "one\ntwo\n"},
        {plist::Array{item(3, "Account locked")}, "Account locked\n"},
        {plist::Array{item(3, "")}, "\n"},
        {plist::Array{item(2, "\x1b]0;owned\x07title\u202e")}, "\\x1b]0;owned\\atitle\\u202e\n"},
    };
    for (const Case& c : cases) {
        TerminalPrompter terminal;
        pamCredentialsAuth auth = zun::PAMCredentialsAuth("alice", "s3cret", terminal);
        enterConversation(auth);
        ::testing::internal::CaptureStdout();
        // The items are unwrapped without a check, so each case must hold an array. The reply is
        // dropped, as only the printed text matters here.
        auth.Next(daemonRequest(converseRequest(*c.items.get<plist::Array>())));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.shown);
    }
}

}  // namespace
}  // namespace orvik::cli
