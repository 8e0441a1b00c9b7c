#include <unistd.h>

#include "base/display.h"
#include "base/io.h"
#include "cert/selfsigned.h"
#include "main/modes.h"

namespace orvik::cli {

// "-cert-create": a new identity valid for ten years, as PKCS#12 DER on
// standard output and nothing else. A failure, also one to write the
// container, is its bare text on standard error. The container is binary:
// like other tools that write binary data, the mode refuses a terminal as
// standard output rather than fill the screen with bytes that can upset it.
int runCertCreate(const Options& options) {
    if (::isatty(STDOUT_FILENO) == 1) {
        writeStandardError(
            "refusing to write a binary PKCS#12 container to a terminal: "
            "redirect standard output to a file or a pipe\n");
        return 1;
    }
    constexpr std::int64_t kValidityYears = 10;
    const Result<std::vector<std::uint8_t>> container =
        cert::SelfSignedCertificate(kValidityYears, options.certPassword);
    if (!container) {
        writeStandardError(display::line(container.error().message));
        return 1;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(container->data()), container->size());
    if (Result<void> written = writeStandardOutput(bytes); !written) {
        writeStandardError(display::line(written.error().message));
        return 1;
    }
    return 0;
}

}  // namespace orvik::cli
