#include <cstdio>

#include "cert/selfsigned.h"
#include "main/modes.h"

namespace orvik::cli {

// "-cert-create": a new identity valid for ten years, as PKCS#12 DER on
// standard output and nothing else. A failure is its bare text on standard
// error.
int runCertCreate(const Options& options) {
    constexpr std::int64_t kValidityYears = 10;
    const Result<std::vector<std::uint8_t>> container = cert::SelfSignedCertificate(kValidityYears, options.certPassword);
    if (!container) {
        std::fwrite(container.error().message.data(), 1, container.error().message.size(), stderr);
        std::fflush(stderr);
        return 1;
    }
    std::fwrite(container->data(), 1, container->size(), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace orvik::cli
