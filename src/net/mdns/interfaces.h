#pragma once
// The network interfaces multicast DNS listens on: up and multicast-capable,
// each with the subnets of its addresses.
#include <string>
#include <vector>

#include <asio/ip/address.hpp>

namespace orvik::mdns {

// An address of an interface with the length of its network prefix.
struct Subnet {
    asio::ip::address address;
    unsigned prefixLength = 0;

    bool contains(const asio::ip::address& other) const;
};

struct NetInterface {
    std::string name;
    unsigned index = 0;
    std::vector<Subnet> subnets;
};

std::vector<NetInterface> multicastInterfaces();

// "eth0, wlan0", or "none" for an empty list.
std::string interfaceNames(const std::vector<NetInterface>& interfaces);

}  // namespace orvik::mdns
