#pragma once
// Which multicast DNS messages are believed: those a responder on the local
// link sent from the multicast DNS port. Anyone elsewhere can send a unicast
// datagram to port 5353 and name any address for a host.
#include <cstdint>
#include <vector>

#include <asio/ip/address.hpp>

#include "net/mdns/interfaces.h"

namespace orvik::mdns {

// Where a message came from, as the socket reports it.
struct Sender {
    asio::ip::address address;
    std::uint16_t port = 0;
    int hopLimit = -1;            // IPv4 TTL or IPv6 hop limit; -1 when not reported
    unsigned interfaceIndex = 0;  // receiving interface; 0 when not reported
};

// True for a message from source port 5353 that cannot have crossed a router:
// it arrived with hop limit 255, or from an IPv6 link-local address, or from
// an address inside a subnet of the listed interface it arrived on (of any
// listed interface when the socket did not say which).
bool fromLocalLink(const Sender& sender, const std::vector<NetInterface>& interfaces);

}  // namespace orvik::mdns
