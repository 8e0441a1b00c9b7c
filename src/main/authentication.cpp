#include "main/authentication.h"

#include <memory>
#include <utility>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "base/display.h"
#include "base/io.h"
#include "cert/openssl_util.h"
#include "main/input_limits.h"
#include "main/log.h"
#include "main/netrc.h"
#include "main/terminal_prompter.h"
#include "net/zun/authpam.h"
#include "net/zun/client.h"
#include "net/zun/secret.h"


namespace orvik::cli {

Result<Credentials> chooseCredentials(const Url& target, const Options& options) {
    Credentials chosen;
    // User information counts only with a password part, even an empty one.
    if (target.password) {
        logLine("using authentication from url; see RFC 2396 why this is not recommended. use -netrc");
        chosen = Credentials{true, target.username.value_or(std::string()), *target.password};
    }
    if (options.netrc.empty()) return chosen;

    Result<std::vector<NetrcEntry>> entries = readNetrc(options.netrc);
    if (!entries) {
        return fail("invalid netrc file at " + display::quoted(options.netrc) + ": " + entries.error().message);
    }
    logLine("searching netrc for machine: " + target.host);
    if (const NetrcEntry* entry = findNetrcEntry(*entries, target.host)) {
        logLine("using credentials from netrc file: " + options.netrc);
        zun::wipe(chosen.password);
        chosen = Credentials{true, entry->login, entry->password};
    } else {
        logLine("netrc empty for machine: " + target.host);
    }
    for (NetrcEntry& other : *entries) zun::wipe(other.password);
    return chosen;
}

void authenticate(const Url& target, zun::Client& client, const Options& options) {
    const zun::SecretHeld held;
    Result<Credentials> credentials = chooseCredentials(target, options);
    if (!credentials) fatal(credentials.error().message);
    TerminalPrompter terminal;
    zun::pamCredentialsAuth authenticator =
        credentials->autofill
            ? zun::PAMCredentialsAuth(std::move(credentials->username), std::move(credentials->password), terminal)
            : zun::PAMCredentialsInteractiveAuth(terminal);
    zun::wipe(credentials->password);
    if (Result<void> done = client.Auth(authenticator); !done) {
        fatal("authentication failed: " + done.error().message);
    }
}

namespace {

using cert::BioPtr;

// A passphrase callback that refuses: an encrypted key fails instead of
// making the library ask at the terminal in the middle of a handshake.
int noPassphrase(char*, int, int, void*) { return 0; }

Result<std::string> readPem(const std::string& path) { return readFile(path, kSmallInputLimit); }

BioPtr memoryBio(const std::string& bytes) {
    return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

}  // namespace

Result<zun::ClientCertificate> loadClientCertificate(const std::string& certificatePath,
                                                     const std::string& keyPath) {
    if (certificatePath.empty() || keyPath.empty()) return zun::ClientCertificate{};

    ORVIK_TRY(std::string certificateText, readPem(certificatePath));
    ORVIK_TRY(std::string keyText, readPem(keyPath));

    zun::ClientCertificate loaded;
    BioPtr certificates = memoryBio(certificateText);
    if (!certificates) return fail("out of memory");
    while (X509* certificate = PEM_read_bio_X509(certificates.get(), nullptr, noPassphrase, nullptr)) {
        loaded.chain.emplace_back(certificate, X509_free);
    }
    ERR_clear_error();  // the loop ends on "no start line"
    if (loaded.chain.empty()) return fail("failed to find any PEM data in certificate input");

    BioPtr key = memoryBio(keyText);
    if (!key) return fail("out of memory");
    EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(key.get(), nullptr, noPassphrase, nullptr);
    ERR_clear_error();
    if (!privateKey) return fail("failed to find any usable PEM private key in key input");
    loaded.key.reset(privateKey, EVP_PKEY_free);

    const bool matches = X509_check_private_key(loaded.chain.front().get(), privateKey) == 1;
    ERR_clear_error();
    if (!matches) return fail("private key does not match public key");
    return loaded;
}

zun::CertificateCallback clientCertificateProvider(const Options& options, std::optional<Error>* failure) {
    return [certificatePath = options.clientCertificate, keyPath = options.clientKey, failure] {
        if (certificatePath.empty() || keyPath.empty()) return Result<zun::ClientCertificate>(zun::ClientCertificate{});
        Result<zun::ClientCertificate> loaded = loadClientCertificate(certificatePath, keyPath);
        if (!loaded) {
            Error reported = loaded.error().prefixed("invalid client certificate: ");
            if (failure) *failure = reported;
            return Result<zun::ClientCertificate>(fail(std::move(reported)));
        }
        logLine("providing client certificate");
        return loaded;
    };
}

}  // namespace orvik::cli
