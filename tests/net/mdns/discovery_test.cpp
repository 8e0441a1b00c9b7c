#include "net/mdns/discovery.h"

#include <gtest/gtest.h>

#include <thread>

#include "net/mdns/browser.h"
#include "net/mdns/query_schedule.h"

namespace orvik::mdns {
namespace {

using namespace std::chrono_literals;

// The address texts must be valid, since asio throws on others. The name stays unset, as matching
// goes by host.
ServiceEntry entry(std::string host, std::vector<std::string> v4, std::vector<std::string> v6 = {},
                   std::uint16_t port = 4000) {
    ServiceEntry e;
    e.host = std::move(host);
    e.port = port;
    for (const auto& t : v4) e.ipv4.push_back(asio::ip::make_address_v4(t));
    for (const auto& t : v6) e.ipv6.push_back(asio::ip::make_address_v6(t));
    return e;
}

// A queue fed the way the browser feeds it: each turn of the waiter's I/O
// delivers the next entry of `feed`; after the last, turns find nothing.
std::shared_ptr<EntryQueue> fedQueue(std::vector<ServiceEntry> feed) {
    auto queue = std::make_shared<EntryQueue>();
    queue->notifier()->pump = [queue = queue.get(), feed = std::move(feed),
                               next = std::size_t{0}](Clock::time_point deadline) mutable {
        if (next < feed.size()) {
            queue->put(feed[next++]);
        } else {
            std::this_thread::sleep_until(std::min(deadline, Clock::now() + 10ms));
        }
        return true;
    };
    return queue;
}

std::vector<std::string> texts(const std::vector<Endpoint>& endpoints) {
    std::vector<std::string> out;
    for (const auto& e : endpoints) out.push_back(e.text());
    return out;
}

// A domain is split off only when the host ends in a dot and has another dot before it:
// "a.b.example." gives "a.b" and "example". Otherwise the whole host, in lower case, is the name
// and the domain is "local.", which turns "office.local" into "office.local.local.". The target
// ends in one dot whether or not the domain brought its own.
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

// Outer dots of both parts are trimmed before joining, so ".example.." adds just "example" and the
// closing dot.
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
        {"order",
         entry("h.", {"192.0.2.7", "192.0.2.8"}, {"2001:db8::5"}),
         {"192.0.2.7:4000", "192.0.2.8:4000", "[2001:db8::5]:4000"}},
        {"loopback and link-local left out",
         entry("h.", {"127.0.0.1", "127.9.9.9", "169.254.3.4", "192.0.2.7"}, {"::1", "fe80::1", "febf::1", "fd00::2"}),
         {"192.0.2.7:4000", "[fd00::2]:4000"}},
        {"IPv6 alone", entry("h.", {}, {"2001:db8::5"}), {"[2001:db8::5]:4000"}},
        {"nothing usable", entry("h.", {"169.254.1.1"}, {"fe80::2", "::1"}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(endpointsOf(c.entry)), c.expected) << c.what;
}

// The second entry wins over the exactly spelled third one: hosts compare without case and the
// earliest match is taken.
TEST(Matching, TakesTheFirstEntryOnTheTargetHost) {
    auto entries = fedQueue({entry("other.local.", {"192.0.2.1"}), entry("Office.Local.", {"192.0.2.7"}),
                             entry("office.local.", {"192.0.2.8"})});
    auto found = firstMatch(*entries, Clock::now() + 5s, resolveTarget("office", "local"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ipv4.at(0).to_string(), "192.0.2.7");
}

// Caught by the namespace test: the resolve waited for its whole time limit.
TEST(Matching, ReturnsAtTheMatchWhileTheBrowseRunsOn) {
    auto entries = fedQueue({entry("office.local.", {"192.0.2.7"})});
    const auto start = Clock::now();
    EXPECT_TRUE(firstMatch(*entries, start + 60s, "office.local."));
    // The bound is half the limit, which leaves a slow machine plenty of room yet still catches a
    // wait for the full 60 s.
    EXPECT_LT(Clock::now() - start, 30s) << "firstMatch waited for the time limit";
}

TEST(Matching, EndsWithTheContext) {
    auto entries = fedQueue({entry("other.local.", {"192.0.2.1"})});
    const auto start = Clock::now();
    EXPECT_FALSE(firstMatch(*entries, start + 100ms, "office.local."));
    // An exhausted feed must not end the wait early. The deadline is counted from the same start,
    // so the full 100 ms have to pass.
    EXPECT_GE(Clock::now() - start, 100ms);
    EXPECT_EQ(kDeadlineExceeded, "context deadline exceeded");
}

TEST(Forwarding, EveryEntryGivesItsHostInOrder) {
    auto entries = fedQueue({entry("office.local.", {"192.0.2.7"}), entry("office.local.", {"192.0.2.7"}),
                             entry("Lab.local.", {"192.0.2.8"})});
    std::vector<std::string> seen;
    // The taker accepts each host, so the call runs until its deadline. Repeated entries are
    // passed on and the spelling is kept.
    forwardHosts(*entries, Clock::now() + 300ms, [&](const std::string& host) {
        seen.push_back(host);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"office.local.", "office.local.", "Lab.local."}));
}

// A host the taker refuses (its line could not be written) ends the browse
// at once instead of at the deadline.
TEST(Forwarding, ARefusedHostEndsTheForwarding) {
    auto entries = fedQueue({entry("office.local.", {"192.0.2.7"}), entry("Lab.local.", {"192.0.2.8"})});
    std::vector<std::string> seen;
    const auto start = Clock::now();
    forwardHosts(*entries, start + 60s, [&](const std::string& host) {
        seen.push_back(host);
        return false;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"office.local."}));
    EXPECT_LT(Clock::now() - start, 30s);
}

TEST(QuerySchedule, WaitsGrowByHalfUpToAMinuteWithinHalfEachWay) {
    // One schedule per argument, since each call moves its schedule on to the next interval.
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
