// Secrets are wiped once used, and the process is not dumpable while one is held.
#include "net/zun/secret.h"

#include <sys/prctl.h>

#include <string>

#include <gtest/gtest.h>

#include "net/zun/authpam.h"
#include "support/pam_conversation.h"

namespace orvik::zun {
namespace {

// The call can return values other than 0 and 1; just 1 counts as dumpable here.
bool dumpable() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; }

// Every byte of the buffer, also beyond the size, is zero.
void expectZeroed(const char* buffer, std::size_t capacity) {
    // The buffer must still be allocated, so callers check that its owner kept it or still holds
    // it.
    for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << "byte " << i;
}

TEST(Secret, WipeOverwritesTheWholeBuffer) {
    // The two lengths cover text stored inside the string object and text on the heap. In both
    // cases data() must be unchanged after the wipe, or the bytes inspected would no longer belong
    // to the string.
    for (std::string text : {std::string("short"), std::string("a password longer than any inline buffer")}) {
        text.pop_back();  // what lies beyond the size counts too
        const char* buffer = text.data();
        const std::size_t capacity = text.capacity();
        wipe(text);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(text.data(), buffer);
        expectZeroed(buffer, capacity);
    }
}

TEST(Secret, WipeTextsReachesEveryText) {
    const std::string answer = "typed answer beyond the inline size";
    const std::vector<std::uint8_t> bytes(100, 7);
    plist::Document message(plist::Dictionary{
        {"request", "authenticator.converse"},
        {"parameters", plist::Dictionary{{"items", plist::Array{plist::Dictionary{{"message", answer}}}},
                                         {"blob", plist::Data(bytes)}}},
    });
    const auto parameters = *message.get<plist::Dictionary>()->at("parameters").get<plist::Dictionary>();
    const std::string_view typed = *parameters.at("items")
                                        .get<plist::Array>()
                                        ->front()
                                        .get<plist::Dictionary>()
                                        ->at("message")
                                        .get<std::string_view>();
    ASSERT_EQ(typed, answer);
    const plist::Data blob = *parameters.at("blob").get<plist::Data>();
    wipeTexts(message);
    expectZeroed(typed.data(), typed.size());
    expectZeroed(reinterpret_cast<const char*>(blob.data()), blob.size());
    const std::string_view request = *message.get<plist::Dictionary>()->at("request").get<std::string_view>();
    EXPECT_EQ(request, std::string(request.size(), '\0'));
}

TEST(Secret, NotDumpableWhileASecretIsHeld) {
    // Without this starting state, the return to dumpable checked below would prove nothing.
    ASSERT_TRUE(dumpable());
    {
        const SecretHeld outer;
        EXPECT_FALSE(dumpable());
        {
            const SecretHeld inner;
            // A copy counts as a holder of its own. When it and inner go, outer still holds, so
            // the flag must not come back yet.
            const SecretHeld copy = inner;
            EXPECT_FALSE(dumpable());
        }
        EXPECT_FALSE(dumpable());
    }
    EXPECT_TRUE(dumpable());

    // An authenticator holds credentials, typed or given, for its whole life.
    {
        // Declared first and so destroyed last, after both authenticators that were given it.
        testing::RecordingPrompter prompter;
        pamCredentialsAuth given = PAMCredentialsAuth("alice", "s3cret", prompter);
        EXPECT_FALSE(dumpable());
        pamCredentialsAuth typed = PAMCredentialsInteractiveAuth(prompter);
    }
    EXPECT_TRUE(dumpable());
}

}  // namespace
}  // namespace orvik::zun
