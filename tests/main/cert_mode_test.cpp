// "-cert-create": the container's DER alone on standard output, or a failure's
// bare text on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cert/openssl_cli.h"
#include "support/run_process.h"

namespace orvik::cli {
namespace {

using orvik::testing::asn1parse;
using orvik::testing::openssl;
using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;

// Whether openssl opens the container with the password, MAC and decryption alike.
bool opensWith(const std::string& container, const std::string& password) {
    const ProcessResult run =
        openssl({"pkcs12", "-legacy", "-noenc", "-passin", "pass:" + password}, container);
    return run.status == 0 && run.out.find("-----BEGIN PRIVATE KEY-----") != std::string::npos &&
           run.out.find("-----BEGIN CERTIFICATE-----") != std::string::npos;
}

TEST(CertCreateMode, WritesTheContainerAndNothingElse) {
    const ProcessResult run = runOrvik({"-cert-create"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // One DER value that spans the whole output: no line feed after it.
    const auto lines = asn1parse(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(static_cast<std::size_t>(lines[0].headerLength + lines[0].length), run.out.size());
    EXPECT_EQ(lines[1].text, "1 INTEGER 03");
    EXPECT_TRUE(opensWith(run.out, "wokra58"));
}

TEST(CertCreateMode, PasswordOptionProtectsTheContainer) {
    const ProcessResult run = runOrvik({"-cert-create", "-cert-password", "k3y-\xC3\xA9t\xC3\xA9"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(opensWith(run.out, "k3y-\xC3\xA9t\xC3\xA9"));
    EXPECT_FALSE(opensWith(run.out, "wokra58"));
}

TEST(CertCreateMode, FailureIsBareTextOnStandardError) {
    const ProcessResult run = runOrvik({"-cert-create", "-cert-password", "\xF0\x9F\x94\x91"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "pkcs12: string contains characters that cannot be encoded in UCS-2");
}

}  // namespace
}  // namespace orvik::cli
