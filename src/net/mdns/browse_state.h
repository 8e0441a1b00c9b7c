#pragma once
// The record keeping of a browse, apart from any socket: each received message
// goes in, the instances it completes come out, each once until a goodbye.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "net/mdns/dns_message.h"
#include "net/mdns/service_entry.h"

namespace orvik::mdns {

class BrowseState {
public:
    // `serviceName`: the full service name answers must belong to,
    // as "_zun._tcp.local.".
    explicit BrowseState(std::string_view serviceName);

    // The instances this message makes deliverable: those for which the message
    // itself names the host and at least one of its addresses, and which were
    // not delivered before (or were said goodbye to since). Only responses
    // count; a query's known answers are passed over.
    std::vector<ServiceEntry> examine(const DnsMessage& message);

private:
    bool isService(const std::vector<std::string>& labels) const;
    bool isUnderService(const std::vector<std::string>& labels) const;

    std::vector<std::string> service_;  // lower-case labels
    std::set<std::string> delivered_;   // lower-case instance names
};

}  // namespace orvik::mdns
