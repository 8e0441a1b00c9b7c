// "-browse" and the resolution of "dnssd" URLs.
#include <chrono>
#include <stop_token>
#include <thread>

#include "base/background_thread.h"
#include "base/io.h"
#include "main/log.h"
#include "main/modes.h"
#include "net/mdns/discovery.h"

namespace orvik::cli {
namespace {

constexpr std::chrono::seconds kBrowseLimit{30};
constexpr std::chrono::seconds kResolveLimit{30};

}  // namespace

int runBrowse(const Options&) {
    std::stop_source abandon;
    const mdns::Context limit(abandon.get_token(), mdns::Context::Clock::now() + kBrowseLimit);
    mdns::HostQueue addrs;
    // A line that cannot be written ends the browse: the failure is the run's.
    Result<void> printed;
    std::jthread printer = backgroundThread([&] {
        while (std::optional<std::string> host = addrs.receive(limit)) {
            printed = writeStandardOutput("dnssd://" + *host + "\n");
            if (!printed) {
                abandon.request_stop();
                return;
            }
        }
    });
    Result<void> browsed = mdns::BrowseServices(limit, "", mdns::kServiceType, addrs);
    abandon.request_stop();
    printer.join();
    if (!browsed) fatal(browsed.error().prefixed("invalid: ").message);
    if (!printed) fatal(printed.error().message);
    return 0;
}

std::string resolveDnssdAddress(const std::string& urlHost) {
    const mdns::DnssdName target = mdns::splitDnssdHost(urlHost);
    const mdns::Context limit = mdns::Context::withTimeout(kResolveLimit);
    auto endpoints = mdns::ResolveService(limit, mdns::kServiceType, target.name, target.domain);
    if (!endpoints) fatal(endpoints.error().prefixed("network service unavailable: ").message);
    if (endpoints->empty()) {
        fatal("network service unavailable: no usable address for " + mdns::resolveTarget(target.name, target.domain));
    }
    return endpoints->front().text();
}

}  // namespace orvik::cli
