#include "net/mdns/discovery.h"

#include <gtest/gtest.h>

#include <thread>

#include "net/mdns/browser.h"
#include "net/mdns/query_schedule.h"

namespace orvik::mdns {
namespace {

using namespace std::chrono_literals;

ServiceEntry entry(std::string host, std::vector<std::string> v4, std::vector<std::string> v6 = {},
                   std::uint16_t port = 4000) {
    ServiceEntry e;
    e.host = std::move(host);
    e.port = port;
    for (const auto& t : v4) e.ipv4.push_back(asio::ip::make_address_v4(t));
    for (const auto& t : v6) e.ipv6.push_back(asio::ip::make_address_v6(t));
    return e;
}

std::vector<std::string> texts(const std::vector<Endpoint>& endpoints) {
    std::vector<std::string> out;
    for (const auto& e : endpoints) out.push_back(e.text());
    return out;
}

TEST(DnssdUrl, HostPartToTarget) {
    const struct {
        const char* host;
        const char* name;
        const char* domain;
        const char* target;
    } cases[] = {
        {"office.local.", "office", "local", "office.local."},
        {"OFFICE", "office", "local.", "office.local."},
        {"office.local", "office.local", "local.", "office.local.local."},
        {"office.", "office.", "local.", "office..local."},
        {"office.local.:4000", "office.local.:4000", "local.", "office.local.:4000.local."},
        {"a.b.example.", "a.b", "example", "a.b.example."},
    };
    for (const auto& c : cases) {
        const DnssdName split = splitDnssdHost(c.host);
        EXPECT_EQ(split.name, c.name) << c.host;
        EXPECT_EQ(split.domain, c.domain) << c.host;
        EXPECT_EQ(resolveTarget(split.name, split.domain), c.target) << c.host;
    }
}

TEST(DnssdUrl, QuestionNameJoinsServiceAndDomain) {
    EXPECT_EQ(questionName("_zun._tcp.", "local."), "_zun._tcp.local.");
    EXPECT_EQ(questionName("._zun._tcp", ".example.."), "_zun._tcp.example.");
}

TEST(Endpoints, KeepUsableAddressesIPv4First) {
    const struct {
        const char* what;
        ServiceEntry entry;
        std::vector<std::string> expected;
    } cases[] = {
        {"order", entry("h.", {"192.0.2.7", "192.0.2.8"}, {"2001:db8::5"}),
         {"192.0.2.7:4000", "192.0.2.8:4000", "[2001:db8::5]:4000"}},
        {"loopback and link-local left out",
         entry("h.", {"127.0.0.1", "127.9.9.9", "169.254.3.4", "192.0.2.7"}, {"::1", "fe80::1", "febf::1", "fd00::2"}),
         {"192.0.2.7:4000", "[fd00::2]:4000"}},
        {"IPv6 alone", entry("h.", {}, {"2001:db8::5"}), {"[2001:db8::5]:4000"}},
        {"nothing usable", entry("h.", {"169.254.1.1"}, {"fe80::2", "::1"}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(endpointsOf(c.entry)), c.expected) << c.what;
}

TEST(Matching, TakesTheFirstEntryOnTheTargetHost) {
    EntryQueue entries;
    const Context ctx = Context::withTimeout(5s);
    std::jthread browser([&] {
        entries.send(entry("other.local.", {"192.0.2.1"}), ctx);
        entries.send(entry("Office.Local.", {"192.0.2.7"}), ctx);
        entries.send(entry("office.local.", {"192.0.2.8"}), Context::withTimeout(200ms));
    });
    auto found = firstMatch(ctx, entries, resolveTarget("office", "local"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ipv4.at(0).to_string(), "192.0.2.7");
}

// Caught by the namespace test: the resolve waited for its whole time limit.
TEST(Matching, ReturnsAtTheMatchWhileTheBrowseRunsOn) {
    EntryQueue entries;
    const Context ctx = Context::withTimeout(60s);
    std::jthread browser([&] { entries.send(entry("office.local.", {"192.0.2.7"}), ctx); });
    const auto start = Context::Clock::now();
    EXPECT_TRUE(firstMatch(ctx, entries, "office.local."));
    EXPECT_LT(Context::Clock::now() - start, 30s) << "firstMatch waited for the time limit";
}

TEST(Matching, EndsWithTheContext) {
    EntryQueue entries;
    const Context ctx = Context::withTimeout(100ms);
    std::jthread browser([&] { entries.send(entry("other.local.", {"192.0.2.1"}), ctx); });
    EXPECT_FALSE(firstMatch(ctx, entries, "office.local."));
    EXPECT_EQ(ctx.errorText(), "context deadline exceeded");
}

TEST(Forwarding, EveryEntryGivesItsHostInOrder) {
    EntryQueue entries;
    HostQueue addrs;
    const Context ctx = Context::withTimeout(5s);
    std::jthread browser([&] {
        entries.send(entry("office.local.", {"192.0.2.7"}), ctx);
        entries.send(entry("office.local.", {"192.0.2.7"}), ctx);
        entries.send(entry("Lab.local.", {"192.0.2.8"}), ctx);
        entries.close();
    });
    std::jthread forwarder([&] { forwardHosts(ctx, entries, addrs); });
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) seen.push_back(addrs.receive(ctx).value_or("?"));
    EXPECT_EQ(seen, (std::vector<std::string>{"office.local.", "office.local.", "Lab.local."}));
}

TEST(HandoffQueue, AWithdrawnItemDoesNotBlockLaterSenders) {
    HandoffQueue<int> queue;
    EXPECT_FALSE(queue.send(1, Context::withTimeout(20ms)));
    const Context ctx = Context::withTimeout(5s);
    std::jthread sender([&] { EXPECT_TRUE(queue.send(2, ctx)); });
    EXPECT_EQ(queue.receive(ctx), 2);
}

TEST(QuerySchedule, WaitsGrowByHalfUpToAMinuteWithinHalfEachWay) {
    QuerySchedule low, high, mid;
    double interval = 4000;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(low.nextWait(0.0).count(), static_cast<std::int64_t>(interval * 0.5)) << i;
        EXPECT_EQ(high.nextWait(1.0).count(), static_cast<std::int64_t>(interval * 1.5)) << i;
        EXPECT_EQ(mid.nextWait(0.5).count(), static_cast<std::int64_t>(interval)) << i;
        interval = std::min(interval * 1.5, 60000.0);
    }
    EXPECT_EQ(interval, 60000.0);
}

}  // namespace
}  // namespace orvik::mdns
