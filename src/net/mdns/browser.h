#pragma once
// The multicast DNS browser: one UDP listener per address family on port 5353,
// joined to the mDNS group on every multicast interface. The record keeping
// lives in BrowseState; this class only moves packets.
//
// A browse has no thread of its own: whoever waits on its queue of entries
// runs its I/O (receiving, and repeating the question from a timer) until an
// entry arrives or the wait ends.
#include <memory>
#include <string_view>

#include "base/channel.h"
#include "base/result.h"
#include "net/mdns/service_entry.h"

namespace orvik::mdns {

using EntryQueue = Channel<ServiceEntry>;

class Browser {
public:
    // Fails when either family's listener cannot be opened or joins the group
    // on none of its interfaces.
    static Result<std::unique_ptr<Browser>> open();

    // Closes the listeners; the queue of browse() runs nothing any more.
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Asks for `service` in `domain` and returns the queue each new instance
    // arrives on while somebody waits on it. Call once.
    std::shared_ptr<EntryQueue> browse(std::string_view service, std::string_view domain);

    struct Impl;

private:
    explicit Browser(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The question name: service and domain without surrounding dots, joined by
// one dot and ending in one ("_zun._tcp.local.").
std::string questionName(std::string_view service, std::string_view domain);

}  // namespace orvik::mdns
