#include "net/mdns/browse_state.h"

#include <algorithm>
#include <map>

#include "base/ascii.h"

namespace orvik::mdns {
namespace {

constexpr std::uint16_t kClassIn = 1;

// A name that cannot be split gives no labels, which the two matching methods below never accept.
std::vector<std::string> lowerLabels(std::string_view name) {
    auto labels = splitLabels(ascii::lowered(name));
    return labels ? std::move(*labels) : std::vector<std::string>{};
}

struct Pending {
    ServiceEntry entry;
    bool hasHost = false;
    bool goodbye = false;
};

}  // namespace

BrowseState::BrowseState(std::string_view serviceName) : service_(lowerLabels(serviceName)) {}

bool BrowseState::isService(const std::vector<std::string>& labels) const {
    // Without the empty check, a malformed record name would equal a malformed service name, both
    // having no labels.
    return !service_.empty() && labels == service_;
}

bool BrowseState::isUnderService(const std::vector<std::string>& labels) const {
    // The size test comes first so that the iterator arithmetic stays in range. With three service
    // labels, office._zun._tcp.local. has four and matches by its last three.
    return !service_.empty() && labels.size() > service_.size() &&
           std::equal(service_.begin(), service_.end(), labels.end() - static_cast<std::ptrdiff_t>(service_.size()));
}

std::vector<ServiceEntry> BrowseState::examine(const DnsMessage& message) {
    // A query's answer section holds what the asker already knows, which may
    // be stale or made up: only responses announce.
    if (!message.isResponse()) return {};
    // Instances in the order this message first mentions them.
    std::vector<Pending> pending;
    std::map<std::string, std::size_t> byName;
    auto instance = [&](const std::string& name) -> Pending& {
        const std::string key = ascii::lowered(name);
        auto [it, added] = byName.emplace(key, pending.size());
        if (added) {
            pending.emplace_back();
            pending.back().entry.name = name;
        }
        return pending[it->second];
    };

    for (const ResourceRecord& record : message.records) {
        if (record.rrClass != kClassIn) continue;
        if (const auto* target = std::get_if<std::string>(&record.data);
            target && record.type == static_cast<std::uint16_t>(RecordType::PTR)) {
            if (!isService(lowerLabels(record.name))) continue;
            Pending& p = instance(*target);
            if (record.ttl == 0) p.goodbye = true;
        } else if (const auto* srv = std::get_if<SrvData>(&record.data)) {
            if (!isUnderService(lowerLabels(record.name))) continue;
            Pending& p = instance(record.name);
            p.entry.host = srv->target;
            p.entry.port = srv->port;
            p.entry.ttl = record.ttl;
            p.hasHost = true;
            if (record.ttl == 0) p.goodbye = true;
        } else if (const auto* txt = std::get_if<std::vector<std::string>>(&record.data)) {
            if (!isUnderService(lowerLabels(record.name))) continue;
            Pending& p = instance(record.name);
            p.entry.txt = *txt;
            if (record.ttl == 0) p.goodbye = true;
        }
    }

    for (const ResourceRecord& record : message.records) {
        if (record.rrClass != kClassIn || record.ttl == 0) continue;
        const auto* v4 = std::get_if<std::array<std::uint8_t, 4>>(&record.data);
        const auto* v6 = std::get_if<std::array<std::uint8_t, 16>>(&record.data);
        if (!v4 && !v6) continue;
        for (Pending& p : pending) {
            if (!p.hasHost || p.entry.host != record.name) continue;
            if (v4) {
                p.entry.ipv4.emplace_back(*v4);
            } else {
                p.entry.ipv6.emplace_back(*v6);
            }
        }
    }

    // What changes is worked out first, allocating as needed (the names of
    // new instances are made ready as nodes of a set of their own); then it
    // is applied, which allocates nothing.
    std::vector<ServiceEntry> out;
    out.reserve(pending.size());
    std::vector<std::string> gone;
    std::set<std::string> added;
    std::size_t kept = delivered_.size();
    for (Pending& p : pending) {
        std::string key = ascii::lowered(p.entry.name);
        if (p.goodbye) {
            if (delivered_.contains(key)) {
                --kept;
                gone.push_back(std::move(key));
            }
            continue;
        }
        if (!p.hasHost || (p.entry.ipv4.empty() && p.entry.ipv6.empty())) continue;
        if (delivered_.contains(key)) continue;
        if (kept >= kMaxRememberedInstances) continue;
        added.insert(std::move(key));
        ++kept;
        out.push_back(std::move(p.entry));
    }
    for (const std::string& key : gone) delivered_.erase(key);
    while (!added.empty()) delivered_.insert(added.extract(added.begin()));
    return out;
}

}  // namespace orvik::mdns
