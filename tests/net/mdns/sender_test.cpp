// Which multicast DNS messages are believed: source port 5353 and the local
// link, by hop limit, IPv6 link-local source or the receiving subnet.
#include "net/mdns/sender.h"

#include <gtest/gtest.h>

namespace orvik::mdns {
namespace {

asio::ip::address ip(const char* text) { return asio::ip::make_address(text); }

TEST(Sender, OnlyTheLocalLinkOnPort5353) {
    const std::vector<NetInterface> interfaces = {
        {"eth0", 2, {{ip("192.0.2.2"), 23}, {ip("fd00::2"), 64}, {ip("fe80::fc:ff:fe00:1"), 64}}},
        {"wlan0", 3, {{ip("10.1.0.5"), 16}}},
    };
    const struct {
        const char* address;
        std::uint16_t port;
        int hops;
        unsigned arrivedOn;
        bool believed;
    } cases[] = {
        {"192.0.2.9", 5353, 64, 2, true},     // on the receiving subnet
        {"192.0.3.254", 5353, 1, 2, true},    // the far end of a /23
        {"192.0.4.1", 5353, 64, 2, false},    // just beyond it
        {"192.0.2.9", 40000, 255, 2, false},  // any other port, whatever else
        {"192.0.2.9", 53, 64, 2, false},
        {"198.51.100.7", 5353, 255, 2, true},   // nothing routed it
        {"198.51.100.7", 5353, 254, 2, false},  // one router away
        {"198.51.100.7", 5353, -1, 2, false},   // hop limit not reported
        {"10.1.2.3", 5353, 64, 2, false},       // the subnet of another interface
        {"10.1.2.3", 5353, 64, 3, true},
        {"10.1.2.3", 5353, 64, 0, true},   // receiving interface not reported
        {"10.1.2.3", 5353, 64, 9, false},  // an interface not listened on
        {"203.0.113.1", 5353, 64, 0, false},
        {"fe80::1", 5353, 1, 2, true},  // IPv6 link-local
        {"fe80::1", 12345, 255, 2, false},
        {"fd00::99", 5353, 64, 2, true},
        {"fd00:0:0:1::99", 5353, 64, 2, false},
        {"2001:db8::9", 5353, 255, 2, true},
        {"2001:db8::9", 5353, 64, 2, false},
        {"::ffff:192.0.2.9", 5353, 64, 2, false},  // a mapped address is no IPv4 one
    };
    for (const auto& c : cases) {
        const Sender sender{ip(c.address), c.port, c.hops, c.arrivedOn};
        EXPECT_EQ(fromLocalLink(sender, interfaces), c.believed)
            << c.address << " port " << c.port << " hops " << c.hops << " on " << c.arrivedOn;
    }
}

TEST(Sender, SubnetEdges) {
    const struct {
        const char* subnet;
        unsigned prefix;
        const char* address;
        bool inside;
    } cases[] = {
        {"0.0.0.0", 0, "203.0.113.9", true},       {"192.0.2.2", 32, "192.0.2.2", true},
        {"192.0.2.2", 32, "192.0.2.3", false},     {"192.0.2.130", 25, "192.0.2.129", true},
        {"192.0.2.130", 25, "192.0.2.127", false}, {"fd00::2", 128, "fd00::2", true},
        {"fd00::2", 127, "fd00::3", true},         {"fd00::2", 127, "fd00::4", false},
        {"192.0.2.2", 24, "fd00::2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((Subnet{ip(c.subnet), c.prefix}.contains(ip(c.address))), c.inside)
            << c.subnet << "/" << c.prefix << " " << c.address;
    }
}

}  // namespace
}  // namespace orvik::mdns
