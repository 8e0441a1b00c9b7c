#include "main/authentication.h"

#include "main/log.h"

namespace orvik::cli {

void authenticate(const Url&, zun::Client&, const Options&) {
    fatal("authentication failed: authentication is not built yet");
}

zun::CertificateCallback clientCertificateProvider(const Options&) {
    return [] { return Result<zun::ClientCertificate>(zun::ClientCertificate{}); };
}

}  // namespace orvik::cli
