// Passwords in the form every PKCS#12 key derivation takes them.
#include "cert/password.h"

#include <gtest/gtest.h>

namespace orvik::cert {
namespace {

struct PasswordCase {
    const char* name;
    std::string utf8;
    std::vector<std::uint8_t> ucs2;  // including the two closing zero bytes
};

class PasswordForm : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordForm, IsBigEndianUtf16WithTwoZeroBytes) {
    const Result<std::u16string> text = bmpText(GetParam().utf8);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(ucs2Password(*text), GetParam().ucs2);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PasswordForm,
    ::testing::Values(
        PasswordCase{"Default", "wokra58", {0, 'w', 0, 'o', 0, 'k', 0, 'r', 0, 'a', 0, '5', 0, '8', 0, 0}},
        PasswordCase{"Empty", "", {0, 0}}, PasswordCase{"Latin1", "\xC3\xA9", {0x00, 0xE9, 0, 0}},
        PasswordCase{"Euro", "\xE2\x82\xAC", {0x20, 0xAC, 0, 0}},
        PasswordCase{"LastOfPlane", "\xEF\xBF\xBF", {0xFF, 0xFF, 0, 0}},
        PasswordCase{"EmbeddedZero", std::string("a\0b", 3), {0, 'a', 0, 0, 0, 'b', 0, 0}},
        // Bytes that are not well-formed UTF-8 read one by one as U+FFFD.
        PasswordCase{"StrayByte", "a\xFF", {0, 'a', 0xFF, 0xFD, 0, 0}},
        PasswordCase{"Overlong", "\xC0\xAF", {0xFF, 0xFD, 0xFF, 0xFD, 0, 0}},
        PasswordCase{"EncodedSurrogate", "\xED\xA0\x80", {0xFF, 0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0, 0}},
        PasswordCase{"Truncated", "\xE2\x82", {0xFF, 0xFD, 0xFF, 0xFD, 0, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(PasswordForm, CharacterOutsideBasicPlaneFails) {
    for (const std::string utf8 : {"\xF0\x9F\x98\x80", "ok\xF4\x8F\xBF\xBF"}) {
        const Result<std::u16string> text = bmpText(utf8);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message, "pkcs12: string contains characters that cannot be encoded in UCS-2");
    }
}

}  // namespace
}  // namespace orvik::cert
