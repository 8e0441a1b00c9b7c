#pragma once
// Browsing for and resolving daemons announced with DNS-SD.
//
// Nothing here starts a thread: the caller's wait runs the browse.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/ip/address.hpp>

#include "base/channel.h"
#include "base/result.h"
#include "net/mdns/browser.h"
#include "net/mdns/service_entry.h"

namespace orvik::mdns {

// Takes each host name found, on the thread that browses; false ends the
// browse.
using HostSink = std::function<bool(const std::string& host)>;

inline constexpr std::string_view kServiceType = "_zun._tcp.";
inline constexpr std::string_view kDefaultDomain = "local.";

struct Endpoint {
    asio::ip::address address;
    std::uint16_t port = 0;

    // "192.0.2.7:4000", "[2001:db8::5]:4000"
    std::string text() const;
};

// A running browse: the browser and the queue of new entries, which runs
// the browse while somebody waits on it. Destroying this ends the browse.
struct ServiceListing {
    std::unique_ptr<Browser> browser;
    std::shared_ptr<EntryQueue> entries;
};

// Creates the browser (its failure is returned at once) and starts browsing
// for `service` in `domain` ("local." when empty).
Result<ServiceListing> listServices(std::string_view domain, std::string_view service);

// Gives the host name of every entry found to `addrs` until `deadline` or
// until `addrs` refuses one, then returns.
Result<void> BrowseServices(Clock::time_point deadline, std::string_view domain, std::string_view service,
                            const HostSink& addrs);

// The endpoints of the first entry on `host` in `domain`; "context deadline
// exceeded" when the deadline comes first. The list may be empty.
Result<std::vector<Endpoint>> ResolveService(Clock::time_point deadline, std::string_view service,
                                             std::string_view host, std::string_view domain);

// The pieces of the two operations above, apart from the network.

// The forwarding of BrowseServices: each entry's host to `addrs`, in order,
// until `deadline` or a refusal.
void forwardHosts(EntryQueue& entries, Clock::time_point deadline, const HostSink& addrs);

// host "." domain, lower-cased, ending in ".".
std::string resolveTarget(std::string_view host, std::string_view domain);

// The first entry whose lower-cased host equals `target`, or nothing when
// `deadline` comes first.
std::optional<ServiceEntry> firstMatch(EntryQueue& entries, Clock::time_point deadline, const std::string& target);

// IPv4 then IPv6 addresses in arrival order, without loopback and
// link-local ones, each with the entry's port.
std::vector<Endpoint> endpointsOf(const ServiceEntry& entry);

// The host part of a "dnssd" URL split into the name and domain to resolve:
// "office.local." gives "office" in "local", "office" gives "office" in "local.".
struct DnssdName {
    std::string name;
    std::string domain;
};
DnssdName splitDnssdHost(std::string_view urlHost);

}  // namespace orvik::mdns
