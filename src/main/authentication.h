#pragma once
// Who the user is: the authentication procedure run on a connected client, and
// the client-certificate provider handed to the TLS layer.
#include "base/url.h"
#include "main/options.h"
#include "net/zun/certificate.h"

namespace orvik::zun {
class Client;
}

namespace orvik::cli {

// Picks credentials (URL user information, then the netrc file, else the
// terminal) and runs the conversation; returns only after success, otherwise
// ends the process ("invalid netrc file at %q: %s", "authentication failed: %s").
void authenticate(const Url& target, zun::Client& client, const Options& options);

// Reads "-client-certificate" and "-client-key" on every call; no certificate
// when either is empty; fatal "invalid client certificate: %s" on failure.
zun::CertificateCallback clientCertificateProvider(const Options& options);

}  // namespace orvik::cli
