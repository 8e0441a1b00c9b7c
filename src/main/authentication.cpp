/*
 * Turns command-line options and the target URL into the identity a connection presents.
 * Credentials come from the URL and then the netrc file, and feed an authenticator that the
 * connected client runs. The client certificate takes a separate path: a callback loads the PEM
 * pair when it is called, during the handshake and so before authentication. Passwords are wiped
 * once they have been handed on.
 */
#include "main/authentication.h"

#include <chrono>
#include <utility>

#include "base/display.h"
#include "base/input_limits.h"
#include "cert/pem.h"
#include "main/log.h"
#include "main/terminal_prompter.h"
#include "net/zun/authpam.h"
#include "net/zun/client.h"
#include "net/zun/secret.h"
#include "netrc/netrc.h"

namespace orvik::cli {

Result<Credentials> chooseCredentials(const Url& target, const Options& options) {
    Credentials chosen;
    // User information counts only with a password part, even an empty one.
    if (target.password) {
        logLine("using authentication from url; see RFC 2396 why this is not recommended. use -netrc");
        chosen = Credentials{true, target.username.value_or(std::string()), *target.password};
    }
    // Without a netrc file the URL's credentials stand; if it had no password part, autofill is
    // still false and the user is prompted.
    if (options.netrc.empty()) return chosen;

    Result<std::vector<netrc::NetrcEntry>> entries =
        netrc::readNetrc(options.netrc, std::chrono::steady_clock::now() + kSmallFileWaitLimit);
    if (!entries) {
        return fail("invalid netrc file at " + display::quoted(options.netrc) + ": " + entries.error().message);
    }
    logLine("searching netrc for machine: " + target.host);
    // A match replaces both login and password, even those from the URL; no match leaves the URL's
    // credentials in force.
    if (const netrc::NetrcEntry* entry = netrc::findNetrcEntry(*entries, target.host)) {
        logLine("using credentials from netrc file: " + options.netrc);
        // Wiped before the assignment, which could otherwise release or reuse the old buffer with
        // the URL's password still in it.
        zun::wipe(chosen.password);
        chosen = Credentials{true, entry->login, entry->password};
    } else {
        logLine("netrc empty for machine: " + target.host);
    }
    // The entry found points into this list, so wiping waits until its password has been copied;
    // the matched entry is wiped too.
    for (netrc::NetrcEntry& other : *entries) zun::wipe(other.password);
    return chosen;
}

Result<void> authenticate(const Url& target, zun::Client& client, const Options& options) {
    const zun::SecretHeld held;
    Result<Credentials> credentials = chooseCredentials(target, options);
    if (!credentials) return fail(credentials.error());
    TerminalPrompter terminal;
    zun::pamCredentialsAuth authenticator =
        credentials->autofill
            ? zun::PAMCredentialsAuth(std::move(credentials->username), std::move(credentials->password), terminal)
            : zun::PAMCredentialsInteractiveAuth(terminal);
    // A moved-from string has unspecified contents, so the password is wiped here even after the
    // move.
    zun::wipe(credentials->password);
    if (Result<void> done = client.Auth(authenticator); !done) {
        return fail(done.error().prefixed("authentication failed: "));
    }
    return {};
}

Result<zun::ClientCertificate> loadClientCertificate(const std::string& certificatePath, const std::string& keyPath,
                                                     std::chrono::steady_clock::time_point deadline) {
    if (certificatePath.empty() || keyPath.empty()) return zun::ClientCertificate{};
    return cert::readPemKeyedChain(certificatePath, keyPath, deadline);
}

zun::CertificateCallback clientCertificateProvider(const Options& options, std::optional<Error>* failure) {
    // The paths are copied, so the callback may outlive the options; `failure` is a bare pointer
    // and must stay valid as long as the callback can run.
    return [certificatePath = options.clientCertificate, keyPath = options.clientKey,
            failure](std::chrono::steady_clock::time_point deadline) {
        // Tested here as well as in the loader, so that a run without a certificate does not log
        // that it provides one.
        if (certificatePath.empty() || keyPath.empty()) return Result<zun::ClientCertificate>(zun::ClientCertificate{});
        Result<zun::ClientCertificate> loaded = loadClientCertificate(certificatePath, keyPath, deadline);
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
