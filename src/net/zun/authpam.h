#pragma once
// The PAM credentials authenticator: asks the daemon for its methods, picks
// the certificate method when offered, otherwise PAM, and answers the PAM
// conversation the daemon relays - from stored credentials or by asking the
// user through a Prompter.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/zun/auth.h"
#include "net/zun/prompter.h"
#include "net/zun/secret.h"

namespace orvik::zun {

enum class pamstage : std::uint8_t {
    expectMethods = 0,       // waiting for the list of methods
    expectAuthenticate = 1,  // waiting for the answer to the PAM authenticate request
    expectConverse = 2,      // in the PAM conversation
    expectCertificate = 3,   // certificate method chosen
};

// Bounds of one conversation that no honest daemon comes near (a PAM stack
// asks a handful of questions): rounds of "authenticator.converse" with
// items, and the time the conversation takes, the time spent waiting for the
// user at the terminal not counted. Past either the conversation fails.
inline constexpr std::size_t kMaxConverseRounds = 32;
inline constexpr std::chrono::seconds kConversationTimeLimit{60};

class pamCredentialsAuth final : public Auth {
public:
    // `prompter` is used for the whole conversation and must outlive it.
    pamCredentialsAuth(bool autofill, std::string username, std::string password, Prompter& prompter);
    pamCredentialsAuth(const pamCredentialsAuth&) = default;
    // The credentials are wiped.
    ~pamCredentialsAuth() override;

    Started Start(Client& client, const Logger& log) override;
    std::optional<Message> Next(const Message& message) override;

    pamstage stage() const { return expect; }
    // Another time limit than kConversationTimeLimit, counted from Start (or
    // from now when Start has run).
    void limitTime(std::chrono::steady_clock::duration limit);
    // The completion queue that Start hands out.
    const std::shared_ptr<Completion>& completion() const { return complete; }

private:
    Result<std::optional<Message>> step(const Message& message);
    Result<std::optional<Message>> converse(const plist::Array& items);
    Result<std::optional<std::string>> answerPrompt(const plist::Dictionary& item);
    void logLine(const std::string& line) const;

    bool autofill;
    std::string username;
    std::string password;
    Prompter& prompter;
    pamstage expect = pamstage::expectMethods;
    std::shared_ptr<Completion> complete;
    Logger log;
    SecretHeld held;  // credentials and typed answers pass through here
    std::size_t rounds = 0;
    std::chrono::steady_clock::time_point deadline;  // moved on by the time at the terminal
};

// Answers user-name and password prompts from the two texts, asking nobody;
// the daemon's information and error texts still go to `prompter`.
pamCredentialsAuth PAMCredentialsAuth(std::string username, std::string password, Prompter& prompter);

// Puts every prompt to the user through `prompter`.
pamCredentialsAuth PAMCredentialsInteractiveAuth(Prompter& prompter);

}  // namespace orvik::zun
