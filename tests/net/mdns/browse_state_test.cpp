#include "net/mdns/browse_state.h"

#include <gtest/gtest.h>

#include "net/mdns/dns_builder.h"

namespace orvik::mdns {
namespace {

using namespace testing;

// No final dot here: the builder writes the same bytes with or without one, while parsed names end
// in a dot.
const std::string kOffice = "Office._zun._tcp.local";

// A packet that does not parse marks the test as failed and gives an empty list, so a test
// expecting no entries cannot pass on a broken packet.
std::vector<ServiceEntry> feed(BrowseState& state, const Bytes& packet) {
    auto message = parseDnsMessage(packet);
    EXPECT_TRUE(message) << message.error().message;
    return message ? state.examine(*message) : std::vector<ServiceEntry>{};
}

std::vector<std::string> hosts(const std::vector<ServiceEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.host);
    return out;
}

TEST(BrowseState, DeliversACompleteInstanceOnce) {
    BrowseState state("_zun._tcp.local.");
    const Bytes packet = announcement("Office", "office.local", 4000, {192, 0, 2, 7});
    auto first = feed(state, packet);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, "Office._zun._tcp.local.");
    EXPECT_EQ(first[0].host, "office.local.");
    EXPECT_EQ(first[0].port, 4000);
    EXPECT_EQ(first[0].txt, std::vector<std::string>{"v=1"});
    ASSERT_EQ(first[0].ipv4.size(), 1u);
    EXPECT_EQ(first[0].ipv4[0].to_string(), "192.0.2.7");
    EXPECT_TRUE(feed(state, packet).empty()) << "answers to repeated queries add nothing";
}

TEST(BrowseState, MessagesThatCompleteNothing) {
    const struct {
        const char* what;
        Bytes packet;
    } cases[] = {
        {"SRV without address", response({ptr("_zun._tcp.local", kOffice), srv(kOffice, 4000, "office.local")})},
        {"address for another host", response({srv(kOffice, 4000, "office.local"), a("other.local", {192, 0, 2, 7})})},
        {"host name differing in case",
         response({srv(kOffice, 4000, "office.local"), a("Office.local", {192, 0, 2, 7})})},
        {"other service type",
         response({srv("Office._other._tcp.local", 4000, "office.local"), a("office.local", {192, 0, 2, 7})})},
        {"service type in another domain",
         response({srv("Office._zun._tcp.example", 4000, "office.local"), a("office.local", {192, 0, 2, 7})})},
        {"address alone", response({a("office.local", {192, 0, 2, 7})})},
        {"a query carrying known answers",
         [] {
             Bytes query = announcement("Office", "office.local", 4000, {192, 0, 2, 7});
             query[2] &= 0x7F;  // QR bit clear
             return query;
         }()},
    };
    for (const auto& c : cases) {
        BrowseState state("_zun._tcp.local.");
        EXPECT_TRUE(feed(state, c.packet).empty()) << c.what;
    }
}

TEST(BrowseState, HostAndAddressMustComeInOneMessage) {
    BrowseState state("_zun._tcp.local.");
    EXPECT_TRUE(feed(state, response({srv(kOffice, 4000, "office.local")})).empty());
    EXPECT_TRUE(feed(state, response({a("office.local", {192, 0, 2, 7})})).empty());
}

// One address comes before the SRV record that names its host, so addresses can be matched only
// with the whole message in view. Message order is kept: .9 stays ahead of .7.
TEST(BrowseState, ReadsEverySectionAndKeepsAddressOrder) {
    BrowseState state("_zun._tcp.local.");
    const std::array<std::uint8_t, 16> v6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    auto out = feed(state, response({a("office.local", {192, 0, 2, 9})},
                                    {aaaa("office.local", v6), srv(kOffice, 4000, "office.local"),
                                     a("office.local", {192, 0, 2, 7})}));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].ipv4.size(), 2u);
    EXPECT_EQ(out[0].ipv4[0].to_string(), "192.0.2.9");
    EXPECT_EQ(out[0].ipv4[1].to_string(), "192.0.2.7");
    ASSERT_EQ(out[0].ipv6.size(), 1u);
    EXPECT_EQ(out[0].ipv6[0].to_string(), "2001:db8::5");
}

TEST(BrowseState, TwoInstancesOnOneHostAreTwoEntries) {
    BrowseState state("_zun._tcp.local.");
    const std::string second = "Second._zun._tcp.local";
    auto out = feed(state, response({srv(kOffice, 4000, "office.local"), srv(second, 4001, "office.local")},
                                    {a("office.local", {192, 0, 2, 7})}));
    EXPECT_EQ(hosts(out), (std::vector<std::string>{"office.local.", "office.local."}));
}

// The PTR record with time to live 0 is the goodbye. It yields no entry but clears the memory of
// the instance; without it the second hello would yield nothing.
TEST(BrowseState, GoodbyeForgetsTheInstance) {
    BrowseState state("_zun._tcp.local.");
    const Bytes hello = announcement("Office", "office.local", 4000, {192, 0, 2, 7});
    ASSERT_EQ(feed(state, hello).size(), 1u);
    EXPECT_TRUE(feed(state, response({ptr("_zun._tcp.local", kOffice, 0)})).empty());
    EXPECT_EQ(feed(state, hello).size(), 1u) << "announced again after the goodbye";
}

TEST(BrowseState, ServiceNamesCompareWithoutCase) {
    BrowseState state("_zun._tcp.local.");
    auto out = feed(
        state, response({srv("Office._ZUN._tcp.LOCAL", 4000, "office.local")}, {a("office.local", {192, 0, 2, 7})}));
    EXPECT_EQ(out.size(), 1u);
}

// A flood of made-up instances: what the browse remembers is bounded. Up to
// the bound every new instance is delivered; past it none is, while those
// remembered are still delivered once; a goodbye makes room for one more.
TEST(BrowseState, RemembersABoundedNumberOfInstances) {
    BrowseState state("_zun._tcp.local.");
    const auto instance = [](std::size_t k) { return "i" + std::to_string(k); };
    const auto announce = [&](std::size_t k) {
        return feed(state, announcement(instance(k), "h" + std::to_string(k) + ".local", 4000, {192, 0, 2, 7}));
    };
    std::size_t delivered = 0;
    for (std::size_t k = 0; k < kMaxRememberedInstances; ++k) delivered += announce(k).size();
    EXPECT_EQ(delivered, kMaxRememberedInstances) << "every instance up to the bound";
    EXPECT_EQ(state.remembered(), kMaxRememberedInstances);

    EXPECT_TRUE(announce(kMaxRememberedInstances).empty()) << "one past the bound";
    EXPECT_TRUE(announce(kMaxRememberedInstances + 1).empty());
    EXPECT_TRUE(announce(0).empty()) << "a remembered instance announced again";
    EXPECT_TRUE(announce(kMaxRememberedInstances - 1).empty());
    EXPECT_EQ(state.remembered(), kMaxRememberedInstances);

    EXPECT_TRUE(feed(state, response({ptr("_zun._tcp.local", instance(5) + "._zun._tcp.local", 0)})).empty());
    EXPECT_EQ(state.remembered(), kMaxRememberedInstances - 1);
    const auto admitted = announce(kMaxRememberedInstances);
    ASSERT_EQ(admitted.size(), 1u) << "the goodbye made room";
    EXPECT_EQ(admitted[0].host, "h" + std::to_string(kMaxRememberedInstances) + ".local.");
    EXPECT_TRUE(announce(5).empty()) << "full again: the one said goodbye to waits for room";
    EXPECT_TRUE(announce(kMaxRememberedInstances).empty()) << "and the admitted one is delivered once";
}

// One message both says goodbye to a remembered instance and announces a new
// one when the browse is full: the room the goodbye makes is the new one's.
TEST(BrowseState, GoodbyeAndNewInstanceInOneMessageAtTheBound) {
    BrowseState state("_zun._tcp.local.");
    for (std::size_t k = 0; k < kMaxRememberedInstances; ++k) {
        const std::string name = "i" + std::to_string(k);
        ASSERT_EQ(feed(state, announcement(name, "h.local", 4000, {192, 0, 2, 7})).size(), 1u);
    }
    const auto out =
        feed(state,
             response({ptr("_zun._tcp.local", "i0._zun._tcp.local", 0), srv("new._zun._tcp.local", 4000, "new.local")},
                      {a("new.local", {192, 0, 2, 8})}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].host, "new.local.");
    EXPECT_EQ(state.remembered(), kMaxRememberedInstances);
}

}  // namespace
}  // namespace orvik::mdns
