// The built binary never writes a password from a URL into its log: the URL
// of "-url" and the links of structured sources show it as "xxxxx".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_process.h"

namespace orvik::cli {
namespace {

using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;

TEST(SecretMasking, UrlPasswordsInFailures) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-url", "zun://demo:S3cretPass@host:99x", "build.version"},
         R"(invalid URL: parse "zun://demo:xxxxx@host:99x": invalid port ":99x" after host)"},
        {{"-url", "zun://demo:S3cretPass%zz@host:99", "build.version"},
         R"(invalid URL: parse "zun://demo:xxxxx@host:99": invalid URL escape in password)"},
        {{"-to-file-configuration", "-", "x", "v=(json:https://bob:S3cretPass@127.0.0.1:8x/)"},
         R"(invalid arguments: invalid parameter: parse "https://bob:xxxxx@127.0.0.1:8x/": invalid port ":8x" after host)"},
        // A link that parses but cannot be fetched: the HTTP failure masks it too.
        {{"-to-file-configuration", "-", "x", "v=(json:ftp://bob:S3cretPass@127.0.0.1/)"},
         R"(invalid arguments: invalid parameter: GET "ftp://bob:xxxxx@127.0.0.1/": unsupported protocol scheme "ftp")"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-verbose");
        const ProcessResult run = runOrvik(args);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.out, "");
        ASSERT_GT(run.err.size(), 20u);
        EXPECT_EQ(run.err.substr(20), c.message + "\n");
        EXPECT_EQ(run.err.find("S3cretPass"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace orvik::cli
