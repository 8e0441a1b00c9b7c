/*
 * Starts a browse and consumes its queue in one of two ways: handing on every host name, or
 * waiting for one wanted host and listing its usable addresses. Both go through listServices and
 * hold the listing in a local variable, so returning destroys the browser and ends the browse. The
 * text helpers bring names into the form that the comparison expects.
 */
#include "net/mdns/discovery.h"

#include "base/ascii.h"
#include "net/mdns/browser.h"

namespace orvik::mdns {

std::string Endpoint::text() const {
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(port);
}

Result<ServiceListing> listServices(std::string_view domain, std::string_view service) {
    ORVIK_TRY(auto browser, Browser::open());
    ServiceListing listing{std::move(browser), nullptr};
    listing.entries = listing.browser->browse(service, domain.empty() ? kDefaultDomain : domain);
    return listing;
}

void forwardHosts(EntryQueue& entries, Clock::time_point deadline, const HostSink& addrs) {
    while (std::optional<ServiceEntry> entry = entries.take(deadline)) {
        if (!addrs(entry->host)) return;
    }
}

Result<void> BrowseServices(Clock::time_point deadline, std::string_view domain, std::string_view service,
                            const HostSink& addrs) {
    ORVIK_TRY(auto listing, listServices(domain, service));
    forwardHosts(*listing.entries, deadline, addrs);
    // Running into the deadline counts as success here, unlike in ResolveService.
    return {};
}

std::string resolveTarget(std::string_view host, std::string_view domain) {
    std::string target = ascii::lowered(std::string(host) + "." + std::string(domain));
    // Office with local or with local. both give office.local. with one final dot.
    if (!target.ends_with('.')) target += '.';
    return target;
}

std::optional<ServiceEntry> firstMatch(EntryQueue& entries, Clock::time_point deadline, const std::string& target) {
    while (std::optional<ServiceEntry> entry = entries.take(deadline)) {
        // Entries for other hosts are taken off the queue and dropped.
        if (ascii::lowered(entry->host) == target) return entry;
    }
    return std::nullopt;
}

std::vector<Endpoint> endpointsOf(const ServiceEntry& entry) {
    std::vector<Endpoint> out;
    for (const asio::ip::address_v4& address : entry.ipv4) {
        const auto bytes = address.to_bytes();
        const bool linkLocal = bytes[0] == 169 && bytes[1] == 254;
        if (address.is_loopback() || linkLocal) continue;
        out.push_back({asio::ip::address(address), entry.port});
    }
    for (const asio::ip::address_v6& address : entry.ipv6) {
        if (address.is_loopback() || address.is_link_local()) continue;
        out.push_back({asio::ip::address(address), entry.port});
    }
    return out;
}

Result<std::vector<Endpoint>> ResolveService(Clock::time_point deadline, std::string_view service,
                                             std::string_view host, std::string_view domain) {
    // The browse ends with the first match rather than running on unseen
    // until the time limit.
    ORVIK_TRY(auto listing, listServices(domain, service));
    std::optional<ServiceEntry> found = firstMatch(*listing.entries, deadline, resolveTarget(host, domain));
    if (!found) return fail(std::string(kDeadlineExceeded));
    // A match with nothing but loopback or link-local addresses gives an empty list, not a
    // failure.
    return endpointsOf(*found);
}

DnssdName splitDnssdHost(std::string_view urlHost) {
    DnssdName out{ascii::lowered(urlHost), std::string(kDefaultDomain)};
    // Without a final dot the whole text is the name, so office.local keeps its dot and gets the
    // default domain.
    if (!out.name.ends_with('.')) return out;
    // The labels are views into out.name, which must stay unchanged until they have been copied.
    std::string_view rest(out.name);
    rest.remove_suffix(1);
    std::vector<std::string_view> labels;
    for (std::size_t start = 0;;) {
        const std::size_t dot = rest.find('.', start);
        labels.push_back(rest.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (labels.size() < 2) return out;
    std::string name;
    // The last label is left out here and becomes the domain: a.b.local. gives a.b in local.
    for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
        if (i > 0) name += '.';
        name += labels[i];
    }
    return DnssdName{std::move(name), std::string(labels.back())};
}

}  // namespace orvik::mdns
