#include "net/mdns/discovery.h"

#include "base/background_thread.h"
#include "net/mdns/browse_state.h"
#include "net/mdns/browser.h"

namespace orvik::mdns {

std::string Endpoint::text() const {
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(port);
}

Result<ServiceListing> listServices(const Context& ctx, std::string_view domain, std::string_view service) {
    auto browser = Browser::open();
    if (!browser) return fail(browser.error());
    ServiceListing listing;
    listing.entries = std::make_shared<EntryQueue>();
    listing.task = backgroundThread(
        [ctx, browser = std::move(*browser), entries = listing.entries,
         domain = std::string(domain.empty() ? kDefaultDomain : domain), service = std::string(service)] {
            browser->browse(ctx, service, domain, *entries);
        });
    return listing;
}

void forwardHosts(const Context& ctx, EntryQueue& entries, HostQueue& addrs) {
    while (std::optional<ServiceEntry> entry = entries.receive(ctx)) {
        if (!addrs.send(std::move(entry->host), ctx)) return;
    }
}

Result<void> BrowseServices(const Context& ctx, std::string_view domain, std::string_view service,
                            HostQueue& addrs) {
    auto listing = listServices(ctx, domain, service);
    if (!listing) return fail(listing.error());
    std::jthread forwarder =
        backgroundThread([&ctx, entries = listing->entries, &addrs] { forwardHosts(ctx, *entries, addrs); });
    ctx.wait();
    return {};
}

std::string resolveTarget(std::string_view host, std::string_view domain) {
    std::string target = lowerAscii(std::string(host) + "." + std::string(domain));
    if (!target.ends_with('.')) target += '.';
    return target;
}

std::optional<ServiceEntry> firstMatch(const Context& ctx, EntryQueue& entries, const std::string& target) {
    // The matcher gets a context of its own, ended once the first match is
    // taken: joining it must not wait for the caller's time limit.
    std::stop_source finished;
    std::stop_callback forward(ctx.token(), [&finished] { finished.request_stop(); });
    const Context matching(finished.get_token(), ctx.deadline());
    EntryQueue match;
    std::jthread matcher = backgroundThread([&] {
        while (std::optional<ServiceEntry> entry = entries.receive(matching)) {
            if (lowerAscii(entry->host) != target) continue;
            if (!match.send(std::move(*entry), matching)) return;
        }
    });
    std::optional<ServiceEntry> found = match.receive(matching);
    finished.request_stop();
    return found;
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

Result<std::vector<Endpoint>> ResolveService(const Context& ctx, std::string_view service,
                                             std::string_view host, std::string_view domain) {
    // The browse ends with the first match rather than running on unseen
    // until the time limit; an outside stop still ends it too.
    std::stop_source done;
    std::stop_callback forward(ctx.token(), [&done] { done.request_stop(); });
    const Context browse(done.get_token(), ctx.deadline());

    auto listing = listServices(browse, domain, service);
    if (!listing) return fail(listing.error());
    std::optional<ServiceEntry> found = firstMatch(browse, *listing->entries, resolveTarget(host, domain));
    done.request_stop();
    if (!found) return fail(ctx.errorText());
    return endpointsOf(*found);
}

DnssdName splitDnssdHost(std::string_view urlHost) {
    DnssdName out{lowerAscii(urlHost), std::string(kDefaultDomain)};
    if (!out.name.ends_with('.')) return out;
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
    for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
        if (i > 0) name += '.';
        name += labels[i];
    }
    return DnssdName{std::move(name), std::string(labels.back())};
}

}  // namespace orvik::mdns
