#pragma once
// Who the user is: the authentication procedure run on a connected client, and
// the client-certificate provider handed to the TLS layer.
#include <chrono>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/url.h"
#include "main/options.h"
#include "net/zun/certificate.h"

namespace orvik::zun {
class Client;
}

namespace orvik::cli {

// What the conversation answers prompts with. Without `autofill` every prompt
// is put to the user at the terminal.
struct Credentials {
    bool autofill = false;
    std::string username;
    std::string password;
};

// The credentials for `target`: the URL's user information when it has a
// password part, replaced by the netrc entry for the URL's host text (or the
// default entry) when "-netrc" names a file; nothing known otherwise. Logs
// where they came from, never the secrets themselves. Fails with the complete
// fatal text "invalid netrc file at %q: %s".
Result<Credentials> chooseCredentials(const Url& target, const Options& options);

// Picks credentials and runs the conversation. Fails with the complete fatal
// text "invalid netrc file at %q: %s" or "authentication failed: %s".
Result<void> authenticate(const Url& target, zun::Client& client, const Options& options);

// The certificate chain of `certificatePath` (PEM, leaf first) with the PEM
// private key of `keyPath` (PKCS #1 RSA, PKCS #8 or SEC 1 EC), which must
// belong to the leaf, both read by `deadline`. Either path empty: no
// certificate and no failure.
Result<zun::ClientCertificate> loadClientCertificate(const std::string& certificatePath, const std::string& keyPath,
                                                     std::chrono::steady_clock::time_point deadline);

// Reads "-client-certificate" and "-client-key" on every call; no certificate
// when either is empty. A pair that cannot be loaded fails the call, which
// ends the handshake, with the complete fatal text "invalid client
// certificate: %s"; the text is also kept in `*failure` when given, so that
// the run reports it rather than the connection that failed because of it.
zun::CertificateCallback clientCertificateProvider(const Options& options, std::optional<Error>* failure = nullptr);

}  // namespace orvik::cli
