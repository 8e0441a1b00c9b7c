#pragma once
// The record keeping of a browse, apart from any socket: each received message
// goes in, the instances it completes come out, each once until a goodbye.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "net/mdns/dns_message.h"
#include "net/mdns/service_entry.h"

namespace orvik::mdns {

// How many delivered instances a browse remembers, so that each is delivered
// once: far more than any real network announces, and a bound on what a
// responder that floods the link with made-up instances can make the browse
// hold (a name is at most 255 bytes: a few tens of MiB at worst).
inline constexpr std::size_t kMaxRememberedInstances = std::size_t{64} * 1024;

class BrowseState {
public:
    // `serviceName`: the full service name answers must belong to,
    // as "_zun._tcp.local.".
    explicit BrowseState(std::string_view serviceName);

    // The instances this message makes deliverable: those for which the message
    // itself names the host and at least one of its addresses, and which were
    // not delivered before (or were said goodbye to since). Only responses
    // count; a query's known answers are passed over.
    //
    // Once kMaxRememberedInstances are remembered, a new instance is not
    // delivered (it could not be told from a repetition later), until a
    // goodbye makes room; those already delivered are still delivered once.
    //
    // Either the whole message is taken in or, when an allocation fails
    // (std::bad_alloc), nothing of it: the state is as before.
    std::vector<ServiceEntry> examine(const DnsMessage& message);

    std::size_t remembered() const { return delivered_.size(); }

private:
    bool isService(const std::vector<std::string>& labels) const;
    bool isUnderService(const std::vector<std::string>& labels) const;

    std::vector<std::string> service_;  // lower-case labels
    std::set<std::string> delivered_;   // lower-case instance names
};

}  // namespace orvik::mdns
