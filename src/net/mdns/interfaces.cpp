#include "net/mdns/interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>

namespace orvik::mdns {

std::vector<NetInterface> multicastInterfaces() {
    std::vector<NetInterface> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_name == nullptr) continue;
        const unsigned flags = it->ifa_flags;
        if ((flags & IFF_UP) == 0 || (flags & IFF_MULTICAST) == 0) continue;
        const std::string name = it->ifa_name;
        if (std::any_of(out.begin(), out.end(), [&](const NetInterface& i) { return i.name == name; })) continue;
        const unsigned index = if_nametoindex(it->ifa_name);
        if (index != 0) out.push_back({name, index});
    }
    freeifaddrs(list);
    return out;
}

std::string interfaceNames(const std::vector<NetInterface>& interfaces) {
    if (interfaces.empty()) return "none";
    std::string out;
    for (const NetInterface& i : interfaces) {
        if (!out.empty()) out += ", ";
        out += i.name;
    }
    return out;
}

}  // namespace orvik::mdns
