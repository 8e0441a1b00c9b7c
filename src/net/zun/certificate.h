#pragma once
// What the TLS layer asks of the client-certificate provider during the
// handshake, and what it gets back.
#include <chrono>
#include <functional>

#include "base/result.h"
#include "cert/pem.h"

namespace orvik::zun {

// Leaf first; an empty chain presents no certificate.
using ClientCertificate = cert::KeyedChain;

// The daemon's certificate request (acceptable authorities and the like) is
// not used by this program's provider, so it is not passed on. The provider
// is given the handshake's deadline: what it reads must have arrived by then.
using CertificateCallback = std::function<Result<ClientCertificate>(std::chrono::steady_clock::time_point deadline)>;

}  // namespace orvik::zun
