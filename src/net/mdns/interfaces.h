#pragma once
// The network interfaces multicast DNS listens on: up and multicast-capable.
#include <string>
#include <vector>

namespace orvik::mdns {

struct NetInterface {
    std::string name;
    unsigned index = 0;
};

std::vector<NetInterface> multicastInterfaces();

// "eth0, wlan0", or "none" for an empty list.
std::string interfaceNames(const std::vector<NetInterface>& interfaces);

}  // namespace orvik::mdns
