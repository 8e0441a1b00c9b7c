// Credentials for the login conversation and the client certificate.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "main/authentication.h"
#include "main/log.h"
#include "net/zun/client.h"
#include "support/auth_daemon.h"
#include "support/run_process.h"

namespace orvik::cli {
namespace {

namespace fs = std::filesystem;

// A deadline no read of a local file comes near.
std::chrono::steady_clock::time_point soonEnough() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(10);
}

class CredentialDir {
public:
    CredentialDir() {
        std::string pattern = (fs::temp_directory_path() / "orvik-auth-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~CredentialDir() { fs::remove_all(path_); }
    std::string file(const std::string& name, const std::string& content) const {
        const std::string at = path_ + "/" + name;
        std::ofstream(at, std::ios::binary) << content;
        return at;
    }
    std::string path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The message parts of the log lines written while `run` runs.
template <class Run>
std::vector<std::string> logged(Run run) {
    const bool was = logEnabled();
    setLogEnabled(true);
    ::testing::internal::CaptureStderr();
    run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    setLogEnabled(was);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < err.size()) {
        const std::size_t end = err.find('\n', at);
        const std::string line = err.substr(at, end - at);
        lines.push_back(line.size() > 20 ? line.substr(20) : line);  // drop "YYYY/MM/DD hh:mm:ss "
        at = end == std::string::npos ? err.size() : end + 1;
    }
    return lines;
}

const char* kUrlWarning = "using authentication from url; see RFC 2396 why this is not recommended. use -netrc";

TEST(Credentials, UrlThenNetrc) {
    CredentialDir dir;
    const std::string netrc = dir.file("netrc",
                                       "machine host:4000 login netuser password netpass\n"
                                       "machine plain login p\n");
    const std::string withDefault = dir.file("netrc-default", "machine host login h\ndefault login anon\n");
    struct Case {
        const char* name;
        std::string url;
        std::string netrc;
        Credentials expected;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"nothing known", "zun://host:4000", "", {false, "", ""}, {}},
        {"user without password part", "zun://alice@host:4000", "", {false, "", ""}, {}},
        {"user with password", "zun://alice:s3cret@host:4000", "", {true, "alice", "s3cret"}, {kUrlWarning}},
        {"empty password part", "zun://alice:@host:4000", "", {true, "alice", ""}, {kUrlWarning}},
        {"escapes decoded", "zun://al%40ice:p%3Ass@host:4000", "", {true, "al@ice", "p:ss"}, {kUrlWarning}},
        {"netrc replaces url",
         "zun://alice:s3cret@host:4000",
         netrc,
         {true, "netuser", "netpass"},
         {kUrlWarning, "searching netrc for machine: host:4000", "using credentials from netrc file: " + netrc}},
        {"port must match too",
         "zun://alice:s3cret@plain:4000",
         netrc,
         {true, "alice", "s3cret"},
         {kUrlWarning, "searching netrc for machine: plain:4000", "netrc empty for machine: plain:4000"}},
        {"no match, interactive",
         "zun://host",
         netrc,
         {false, "", ""},
         {"searching netrc for machine: host", "netrc empty for machine: host"}},
        {"default entry",
         "dnssd://host:4000",
         withDefault,
         {true, "anon", ""},
         {"searching netrc for machine: host:4000", "using credentials from netrc file: " + withDefault}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto url = parseUrl(c.url);
        ASSERT_TRUE(url);
        Options options;
        options.netrc = c.netrc;
        Result<Credentials> credentials;
        const std::vector<std::string> lines = logged([&] { credentials = chooseCredentials(*url, options); });
        ASSERT_TRUE(credentials) << credentials.error().message;
        EXPECT_EQ(credentials->autofill, c.expected.autofill);
        EXPECT_EQ(credentials->username, c.expected.username);
        EXPECT_EQ(credentials->password, c.expected.password);
        EXPECT_EQ(lines, c.log);
    }
}

TEST(Credentials, BadNetrcFileIsNamed) {
    CredentialDir dir;
    const std::string netrc = dir.file("netrc", "default\n\nmachine host\n");
    Options options;
    auto url = parseUrl("zun://host:1");
    ASSERT_TRUE(url);
    options.netrc = netrc;
    auto credentials = chooseCredentials(*url, options);
    ASSERT_FALSE(credentials);
    EXPECT_EQ(credentials.error().message,
              "invalid netrc file at \"" + netrc + "\": line 3: default token must appear after all machine tokens");
    options.netrc = dir.path("missing");
    credentials = chooseCredentials(*url, options);
    ASSERT_FALSE(credentials);
    EXPECT_EQ(credentials.error().message.rfind("invalid netrc file at \"" + options.netrc + "\": ", 0), 0u);
}

// Key pairs made by the openssl command-line tool in each encoding.
class ClientCertificates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new CredentialDir();
        const std::string d = dir_->path("");
        const std::string script =
            "set -e; cd '" + d +
            "';"
            "openssl genrsa -traditional -out rsa1.key 2048 2>/dev/null;"
            "openssl genpkey -algorithm ed25519 -out p8.key 2>/dev/null;"
            "openssl ecparam -name prime256v1 -genkey -noout -out ec.key 2>/dev/null;"
            "for k in rsa1 p8 ec; do openssl req -new -x509 -key $k.key -out $k.crt -days 2 -subj /CN=$k "
            "2>/dev/null; done;"
            "cat ec.crt rsa1.crt > chain.crt";
        ready_ = std::system(script.c_str()) == 0;
    }
    static void TearDownTestSuite() { delete dir_; }
    std::string path(const std::string& name) const { return dir_->path(name); }
    static CredentialDir* dir_;
    static bool ready_;
};
CredentialDir* ClientCertificates::dir_ = nullptr;
bool ClientCertificates::ready_ = false;

TEST_F(ClientCertificates, PairsInEachKeyEncodingLoad) {
    ASSERT_TRUE(ready_);
    // The files themselves carry the encodings the names promise.
    std::ifstream rsa(path("rsa1.key")), ec(path("ec.key")), p8(path("p8.key"));
    std::string first;
    std::getline(rsa, first);
    EXPECT_EQ(first, "-----BEGIN RSA PRIVATE KEY-----");
    std::getline(ec, first);
    EXPECT_EQ(first, "-----BEGIN EC PRIVATE KEY-----");
    std::getline(p8, first);
    EXPECT_EQ(first, "-----BEGIN PRIVATE KEY-----");

    for (const std::string name : {"rsa1", "p8", "ec"}) {
        auto loaded = loadClientCertificate(path(name + ".crt"), path(name + ".key"), soonEnough());
        ASSERT_TRUE(loaded) << name << ": " << loaded.error().message;
        EXPECT_EQ(loaded->chain.size(), 1u);
        EXPECT_TRUE(loaded->key);
    }
    auto chain = loadClientCertificate(path("chain.crt"), path("ec.key"), soonEnough());
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->chain.size(), 2u);
}

TEST_F(ClientCertificates, FailuresAndAbsence) {
    ASSERT_TRUE(ready_);
    const std::string notPem = dir_->file("text", "hello\n");
    struct Case {
        std::string certificate;
        std::string key;
        const char* failure;  // empty: loads as "no certificate"
    };
    const std::vector<Case> cases = {
        {path("ec.crt"), "", ""},
        {"", path("ec.key"), ""},
        {path("ec.crt"), path("rsa1.key"), "private key does not match public key"},
        {path("chain.crt"), path("rsa1.key"), "private key does not match public key"},  // leaf is the EC one
        {notPem, path("ec.key"), "failed to find any PEM data in certificate input"},
        {path("ec.crt"), notPem, "failed to find any usable PEM private key in key input"},
        {path("ec.crt"), path("ec.crt"), "failed to find any usable PEM private key in key input"},
        {path("missing.crt"), path("ec.key"), "open"},
    };
    for (const Case& c : cases) {
        auto loaded = loadClientCertificate(c.certificate, c.key, soonEnough());
        if (!*c.failure) {
            ASSERT_TRUE(loaded);
            EXPECT_TRUE(loaded->chain.empty());
            continue;
        }
        ASSERT_FALSE(loaded) << c.certificate << " " << c.key;
        EXPECT_EQ(loaded.error().message.rfind(c.failure, 0), 0u) << loaded.error().message;
    }
}

TEST_F(ClientCertificates, ProviderPresentsThePairWhenAsked) {
    ASSERT_TRUE(ready_);
    using zun::testing::AuthDaemon;
    bool presented = false;
    AuthDaemon daemon([&](AuthDaemon& d) { presented = d.clientPresentedCertificate(); }, true);
    Options options;
    options.clientCertificate = path("rsa1.crt");
    options.clientKey = path("rsa1.key");
    std::unique_ptr<zun::Client> client;
    const auto lines = logged([&] { client = daemon.connect(clientCertificateProvider(options)); });
    ASSERT_TRUE(client);
    EXPECT_EQ(lines, std::vector<std::string>{"providing client certificate"});
    client.reset();
    daemon.join();
    EXPECT_TRUE(presented);
}

// A pair that cannot be loaded ends the handshake with the run's failure
// text; the process goes on to report it.
TEST_F(ClientCertificates, ProviderFailureEndsTheHandshake) {
    ASSERT_TRUE(ready_);
    using zun::testing::AuthDaemon;
    AuthDaemon daemon([](AuthDaemon&) {}, true);
    Options options;
    options.clientCertificate = path("ec.crt");
    options.clientKey = path("rsa1.key");
    std::optional<Error> failure;
    Result<std::unique_ptr<zun::Client>> client = fail("not run");
    const auto lines = logged([&] {
        client = zun::NewClient(daemon.takeClientSocket(),
                                zun::TlsSettings{clientCertificateProvider(options, &failure), {}});
    });
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message, "invalid client certificate: private key does not match public key");
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, client.error());
    EXPECT_TRUE(lines.empty());
}

TEST_F(ClientCertificates, ProviderWithOnePathPresentsNothing) {
    using zun::testing::AuthDaemon;
    bool presented = true;
    AuthDaemon daemon([&](AuthDaemon& d) { presented = d.clientPresentedCertificate(); }, true);
    Options options;
    options.clientCertificate = path("rsa1.crt");
    std::unique_ptr<zun::Client> client;
    const auto lines = logged([&] { client = daemon.connect(clientCertificateProvider(options)); });
    ASSERT_TRUE(client);
    EXPECT_TRUE(lines.empty());
    client.reset();
    daemon.join();
    EXPECT_FALSE(presented);
}

}  // namespace
}  // namespace orvik::cli
