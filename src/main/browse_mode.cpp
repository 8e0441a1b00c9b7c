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

int runBrowse(const Options&) {
    // Each host is printed as soon as it is found, on the thread that
    // browses. A line that cannot be written ends the browse: the failure is
    // the run's.
    Result<void> printed;
    const auto print = [&printed](const std::string& host) {
        printed = writeStandardOutput(browseLine(host));
        return printed.has_value();
    };
    Result<void> browsed = mdns::BrowseServices(Clock::now() + kBrowseLimit, "", mdns::kServiceType, print);
    if (!browsed) fatal(browsed.error().prefixed("invalid: ").message);
    if (!printed) fatal(printed.error().message);
    return 0;
}

}  // namespace orvik::cli
