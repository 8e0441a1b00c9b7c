#pragma once
// Browsing for and resolving daemons announced with DNS-SD.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/ip/address.hpp>

#include "base/result.h"
#include "net/mdns/context.h"
#include "net/mdns/handoff_queue.h"
#include "net/mdns/service_entry.h"

namespace orvik::mdns {

using EntryQueue = HandoffQueue<ServiceEntry>;
using HostQueue = HandoffQueue<std::string>;

inline constexpr std::string_view kServiceType = "_zun._tcp.";
inline constexpr std::string_view kDefaultDomain = "local.";

struct Endpoint {
    asio::ip::address address;
    std::uint16_t port = 0;

    // "192.0.2.7:4000", "[2001:db8::5]:4000"
    std::string text() const;
};

// A running browse: the queue of new entries and the task feeding it. The
// queue is closed when the context ends; destroying this waits for the task.
struct ServiceListing {
    std::shared_ptr<EntryQueue> entries;
    std::jthread task;
};

// Creates the browser (its failure is returned at once) and starts browsing
// for `service` in `domain` ("local." when empty).
Result<ServiceListing> listServices(const Context& ctx, std::string_view domain, std::string_view service);

// Puts the host name of every entry found on `addrs` until `ctx` ends, then
// returns. `addrs` is never closed.
Result<void> BrowseServices(const Context& ctx, std::string_view domain, std::string_view service,
                            HostQueue& addrs);

// The endpoints of the first entry on `host` in `domain`; the context's
// failure when it ends first. The list may be empty.
Result<std::vector<Endpoint>> ResolveService(const Context& ctx, std::string_view service,
                                             std::string_view host, std::string_view domain);

// The pieces of the two operations above, apart from the network.

// Forwarding task of BrowseServices.
void forwardHosts(const Context& ctx, EntryQueue& entries, HostQueue& addrs);

// host "." domain, lower-cased, ending in ".".
std::string resolveTarget(std::string_view host, std::string_view domain);

// The first entry whose lower-cased host equals `target`, or nothing when
// `ctx` ends first. Runs the matching task beside the caller.
std::optional<ServiceEntry> firstMatch(const Context& ctx, EntryQueue& entries, const std::string& target);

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
