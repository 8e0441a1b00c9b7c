/*
 * Lists the host's usable interfaces with their subnets and tests whether an address lies in one.
 * multicastInterfaces walks the system's address list, turning each address and netmask into a
 * Subnet by way of addressOf and leadingOnes. Subnet::contains later compares leading bits through
 * samePrefix, and answers false when the two addresses are of different families.
 */
#include "net/mdns/interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

namespace orvik::mdns {
namespace {

// The bytes of an IPv4 or IPv6 socket address.
std::optional<asio::ip::address> addressOf(const sockaddr* sa) {
    if (sa == nullptr) return std::nullopt;
    if (sa->sa_family == AF_INET) {
        asio::ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, bytes.size());
        return asio::ip::address(asio::ip::address_v4(bytes));
    }
    if (sa->sa_family == AF_INET6) {
        asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, bytes.size());
        return asio::ip::address(asio::ip::address_v6(bytes));
    }
    return std::nullopt;
}

template <std::size_t N>
unsigned leadingOnes(const std::array<unsigned char, N>& mask) {
    unsigned ones = 0;
    for (unsigned char byte : mask) {
        ones += static_cast<unsigned>(std::countl_one(byte));
        if (byte != 0xff) break;
    }
    return ones;
}

// Compares byte by byte. With bits = 20 it takes 8, 8 and 4, the last under mask 0xf0; take is
// never 0 inside the loop, so the shift stays below 8. A length of 0 matches every address of the
// family.
template <std::size_t N>
bool samePrefix(const std::array<unsigned char, N>& a, const std::array<unsigned char, N>& b, unsigned bits) {
    for (std::size_t i = 0; i < N && bits > 0; ++i) {
        const unsigned take = std::min(bits, 8u);
        const auto mask = static_cast<unsigned char>(0xff << (8 - take));
        if ((a[i] & mask) != (b[i] & mask)) return false;
        bits -= take;
    }
    return true;
}

}  // namespace

bool Subnet::contains(const asio::ip::address& other) const {
    if (address.is_v4() && other.is_v4()) {
        return samePrefix(address.to_v4().to_bytes(), other.to_v4().to_bytes(), prefixLength);
    }
    if (address.is_v6() && other.is_v6()) {
        return samePrefix(address.to_v6().to_bytes(), other.to_v6().to_bytes(), prefixLength);
    }
    return false;
}

std::vector<NetInterface> multicastInterfaces() {
    std::vector<NetInterface> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_name == nullptr) continue;
        const unsigned flags = it->ifa_flags;
        if ((flags & IFF_UP) == 0 || (flags & IFF_MULTICAST) == 0) continue;
        const std::string name = it->ifa_name;
        // The system reports one entry per address, so an interface name can recur; its addresses
        // are gathered under the first entry.
        auto known = std::find_if(out.begin(), out.end(), [&](const NetInterface& i) { return i.name == name; });
        if (known == out.end()) {
            const unsigned index = if_nametoindex(it->ifa_name);
            if (index == 0) continue;
            out.push_back({name, index, {}});
            // push_back may move the elements, so the iterator is taken afresh.
            known = out.end() - 1;
        }
        const std::optional<asio::ip::address> address = addressOf(it->ifa_addr);
        const std::optional<asio::ip::address> mask = addressOf(it->ifa_netmask);
        // Entries without an IP address still register the interface but add no subnet.
        if (!address || !mask || address->is_v4() != mask->is_v4()) continue;
        const unsigned prefix =
            mask->is_v4() ? leadingOnes(mask->to_v4().to_bytes()) : leadingOnes(mask->to_v6().to_bytes());
        known->subnets.push_back({*address, prefix});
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
