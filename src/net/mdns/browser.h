#pragma once
// The multicast DNS browser: one UDP listener per address family on port 5353,
// joined to the mDNS group on every multicast interface. The record keeping
// lives in BrowseState; this class only moves packets.
#include <memory>
#include <string_view>

#include "base/result.h"
#include "net/mdns/context.h"
#include "net/mdns/handoff_queue.h"
#include "net/mdns/service_entry.h"

namespace orvik::mdns {

class Browser {
public:
    // Fails when either family's listener cannot be opened or joins the group
    // on none of its interfaces.
    static Result<std::unique_ptr<Browser>> open();

    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Asks for `service` in `domain` and hands each new instance to `entries`
    // until `ctx` ends; then closes `entries` and the listeners. Call once.
    void browse(const Context& ctx, std::string_view service, std::string_view domain,
                HandoffQueue<ServiceEntry>& entries);

    struct Impl;

private:
    explicit Browser(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The question name: service and domain without surrounding dots, joined by
// one dot and ending in one ("_zun._tcp.local.").
std::string questionName(std::string_view service, std::string_view domain);

}  // namespace orvik::mdns
