#pragma once
// The PAM authenticator driven step by step: crafted daemon messages, what an
// answer carries, and a prompter that records what it is handed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "net/zun/authpam.h"
#include "support/auth_daemon.h"

namespace orvik::zun::testing {

inline Message reply(const plist::Dictionary& contents) { return Message{1, contents, true}; }
inline Message daemonRequest(const plist::Document& contents) { return Message{9, contents, false}; }
inline Message daemonRequest(const plist::Dictionary& contents) { return Message{9, contents, false}; }

inline Message methods(const plist::Array& offered) {
    return reply({{"status", std::int64_t{0}}, {"response", offered}});
}

inline bool failed(const pamCredentialsAuth& auth) {
    return auth.completion()->closed() && auth.completion()->failure() &&
           auth.completion()->failure()->message == "malformed auth reply";
}
inline bool succeeded(const pamCredentialsAuth& auth) {
    return auth.completion()->closed() && !auth.completion()->failure();
}

inline std::string tokenOfNext(const std::optional<Message>& message) {
    if (!message || !message->Contents) return {};
    const auto contents = *message->Contents->get<plist::Dictionary>();
    const auto parameters = *contents.at("parameters").get<plist::Dictionary>();
    return std::string(*parameters.at("token").get<std::string_view>());
}

// Brings an authenticator into the PAM conversation.
inline void enterConversation(pamCredentialsAuth& auth) {
    ASSERT_EQ(tokenOfNext(auth.Next(methods({"PAM"}))), "PAM");
    EXPECT_FALSE(auth.Next(reply({{"status", std::int64_t{0}}})));
    ASSERT_EQ(auth.stage(), pamstage::expectConverse);
}

// The "message" texts of a converse answer, in order.
inline std::vector<std::string> answersOf(const std::optional<Message>& message) {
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

// A prompt item, with an "echo" entry when one is given.
inline plist::Document prompt(const std::string& text, std::optional<plist::Value> echo) {
    if (!echo) return item(1, text);
    return plist::Dictionary{{"type", std::int64_t{1}}, {"message", text}, {"echo", *echo}};
}

// Keeps every text and prompt it is handed; answers prompts from `answers` in
// turn and fails with "EOF" once they run out.
class RecordingPrompter final : public Prompter {
public:
    struct Asked {
        std::string prompt;
        bool secret;
        bool operator==(const Asked&) const = default;
    };

    explicit RecordingPrompter(std::vector<Result<std::string>> answers = {}) : answers_(std::move(answers)) {}

    void show(std::string_view line) override { shown.emplace_back(line); }
    Result<std::string> askLine(std::string_view text) override { return answer(text, false); }
    Result<std::string> askSecret(std::string_view text) override { return answer(text, true); }

    std::vector<std::string> shown;
    std::vector<Asked> asked;

private:
    Result<std::string> answer(std::string_view text, bool secret) {
        asked.push_back({std::string(text), secret});
        if (next_ == answers_.size()) return fail("EOF");
        return answers_[next_++];
    }

    std::vector<Result<std::string>> answers_;
    std::size_t next_ = 0;
};

}  // namespace orvik::zun::testing
