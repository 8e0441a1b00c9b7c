// Secrets are wiped once used, and the process is not dumpable while one is held.
#include "net/zun/secret.h"

#include <sys/prctl.h>

#include <string>

#include <gtest/gtest.h>

#include "net/zun/authpam.h"

namespace orvik::zun {
namespace {

bool dumpable() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; }

// Every byte of the buffer, also beyond the size, is zero.
void expectZeroed(const char* buffer, std::size_t capacity) {
    for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << "byte " << i;
}

TEST(Secret, WipeOverwritesTheWholeBuffer) {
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
    std::string answer = "typed answer beyond the inline size";
    plist::Value message(plist::Dictionary{
        {"request", plist::Value("authenticator.converse")},
        {"parameters", plist::Value(plist::Dictionary{
                           {"items", plist::Value(plist::Array{plist::Value(plist::Dictionary{
                                         {"message", plist::Value(answer)}})})},
                           {"blob", plist::Value(plist::Data(100, 7))}})},
    });
    auto& items = *message.get<plist::Dictionary>()->at("parameters").get<plist::Dictionary>()->at("items").get<plist::Array>();
    std::string& typed = *items[0].get<plist::Dictionary>()->at("message").get<std::string>();
    const char* buffer = typed.data();
    const std::size_t capacity = typed.capacity();
    const plist::Data& blob = *message.get<plist::Dictionary>()->at("parameters").get<plist::Dictionary>()->at("blob").get<plist::Data>();
    wipeTexts(message);
    expectZeroed(buffer, capacity);
    EXPECT_TRUE(typed.empty());
    EXPECT_TRUE(blob.empty());
    EXPECT_EQ(*message.get<plist::Dictionary>()->at("request").get<std::string>(), "");
}

TEST(Secret, NotDumpableWhileASecretIsHeld) {
    ASSERT_TRUE(dumpable());
    {
        const SecretHeld outer;
        EXPECT_FALSE(dumpable());
        {
            const SecretHeld inner;
            const SecretHeld copy = inner;
            EXPECT_FALSE(dumpable());
        }
        EXPECT_FALSE(dumpable());
    }
    EXPECT_TRUE(dumpable());

    // An authenticator holds credentials, typed or given, for its whole life.
    {
        pamCredentialsAuth given = PAMCredentialsAuth("alice", "s3cret");
        EXPECT_FALSE(dumpable());
        pamCredentialsAuth typed = PAMCredentialsInteractiveAuth();
    }
    EXPECT_TRUE(dumpable());
}

}  // namespace
}  // namespace orvik::zun
