#pragma once
// What browsing delivers for one service instance.
#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace orvik::mdns {

struct ServiceEntry {
    std::string name;  // instance name, "Office._zun._tcp.local."
    std::string host;  // SRV target as announced, "office.local."
    std::uint16_t port = 0;
    std::vector<std::string> txt;
    std::uint32_t ttl = 0;
    std::vector<asio::ip::address_v4> ipv4;  // in arrival order
    std::vector<asio::ip::address_v6> ipv6;
};

}  // namespace orvik::mdns
