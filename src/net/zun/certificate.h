#pragma once
// What the TLS layer asks of the client-certificate provider during the
// handshake, and what it gets back.
#include <functional>
#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/result.h"

namespace orvik::zun {

// An empty chain presents no certificate.
struct ClientCertificate {
    std::vector<std::shared_ptr<X509>> chain;  // leaf first
    std::shared_ptr<EVP_PKEY> key;
};

// The daemon's certificate request (acceptable authorities and the like) is
// not used by this program's provider, so it is not passed on.
using CertificateCallback = std::function<Result<ClientCertificate>()>;

}  // namespace orvik::zun
