// "-browse": the daemons announced on the local link, one line each.
#include <chrono>

#include "base/display.h"
#include "base/io.h"
#include "main/log.h"
#include "main/modes.h"
#include "net/mdns/discovery.h"

namespace orvik::cli {
namespace {

constexpr std::chrono::seconds kBrowseLimit{30};

}  // namespace

std::string browseLine(std::string_view host) { return "dnssd://" + display::line(host) + "\n"; }

namespace {

Result<void> browse() {
    // Each host is printed as soon as it is found, on the thread that
    // browses. A line that cannot be written ends the browse: the failure is
    // the run's. A reader that stops reading holds a line back only until
    // the browse's end, which then comes as ever.
    const auto deadline = Clock::now() + kBrowseLimit;
    Result<void> printed;
    const auto print = [&printed, deadline](const std::string& host) {
        Result<bool> written = writeStandardOutputBefore(browseLine(host), deadline);
        if (!written) printed = fail(written.error());
        return written && *written;
    };
    Result<void> browsed = mdns::BrowseServices(deadline, "", mdns::kServiceType, print);
    if (!browsed) return fail(browsed.error().prefixed("invalid: "));
    return printed;
}

}  // namespace

int runBrowse(const Options&) { return finish(browse()); }

}  // namespace orvik::cli
