#include "net/mdns/sender.h"

#include <algorithm>

namespace orvik::mdns {

namespace {

constexpr std::uint16_t kMdnsPort = 5353;
constexpr int kUnroutedHops = 255;

bool onSubnetOf(const NetInterface& interface, const asio::ip::address& address) {
    return std::any_of(interface.subnets.begin(), interface.subnets.end(),
                       [&](const Subnet& subnet) { return subnet.contains(address); });
}

}  // namespace

bool fromLocalLink(const Sender& sender, const std::vector<NetInterface>& interfaces) {
    if (sender.port != kMdnsPort) return false;
    if (sender.hopLimit == kUnroutedHops) return true;
    if (sender.address.is_v6() && sender.address.to_v6().is_link_local()) return true;
    if (sender.interfaceIndex == 0) {
        return std::any_of(interfaces.begin(), interfaces.end(),
                           [&](const NetInterface& i) { return onSubnetOf(i, sender.address); });
    }
    const auto arrivedOn = std::find_if(interfaces.begin(), interfaces.end(),
                                        [&](const NetInterface& i) { return i.index == sender.interfaceIndex; });
    return arrivedOn != interfaces.end() && onSubnetOf(*arrivedOn, sender.address);
}

}  // namespace orvik::mdns
