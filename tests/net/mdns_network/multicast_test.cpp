// Browsing and resolving over the host's multicast interfaces against a
// responder in the test. Skipped where multicast is not available.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "net/mdns/browser.h"
#include "net/mdns/discovery.h"
#include "net/mdns_network/responder.h"
#include "support/run_process.h"

namespace orvik::mdns {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using orvik::testing::ProcessResult;
using orvik::testing::runProcess;

Bytes twoInstancesOnOffice() {
    const std::string first = "Office._zun._tcp.local", second = "Second._zun._tcp.local";
    return response({ptr("_zun._tcp.local", first), srv(first, 4000, "office.local"), ptr("_zun._tcp.local", second),
                     srv(second, 4001, "office.local")},
                    {a("office.local", {169, 254, 1, 1}), a("office.local", {192, 0, 2, 77})});
}

class Multicast : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running. The probe goes out of scope when
    // SetUp returns, so it is gone before a body creates its responder.
    void SetUp() override {
        auto probe = Browser::open();
        if (!probe) GTEST_SKIP() << "no multicast here: " << probe.error().message;
    }
};

TEST_F(Multicast, ResolvesTheAnnouncedHost) {
    Responder responder(twoInstancesOnOffice());
    ASSERT_TRUE(responder.ready());
    auto endpoints = ResolveService(Clock::now() + 10s, kServiceType, "OFFICE", "local");
    ASSERT_TRUE(endpoints) << endpoints.error().message;
    ASSERT_EQ(endpoints->size(), 1u);
    EXPECT_EQ(endpoints->front().text(), "192.0.2.77:4000");
}

TEST_F(Multicast, ResolvingAnUnknownHostEndsWithTheLimit) {
    Responder responder(twoInstancesOnOffice());
    // "office.local" is the host in the SRV records, not an instance name. The answers therefore
    // never match, and the call waits out its 2 seconds.
    auto endpoints = ResolveService(Clock::now() + 2s, kServiceType, "office.local", "local.");
    ASSERT_FALSE(endpoints);
    EXPECT_EQ(endpoints.error().message, "context deadline exceeded");
}

TEST_F(Multicast, BrowseGivesEachInstanceOnceDespiteRepeatedAnswers) {
    Responder responder(twoInstancesOnOffice());
    std::vector<std::string> hosts;
    auto browsed = BrowseServices(Clock::now() + 3s, "", kServiceType, [&](const std::string& host) {
        hosts.push_back(host);
        return true;
    });
    ASSERT_TRUE(browsed) << browsed.error().message;
    EXPECT_GE(responder.questions(), 2) << "the question goes out twice at the start";
    EXPECT_EQ(hosts, (std::vector<std::string>{"office.local.", "office.local."}));
}

// The whole "-browse" mode of the program: 30 seconds, two identical lines.
TEST_F(Multicast, BrowseModePrintsOneLinePerInstance) {
    const char* binary = std::getenv("ORVIK_BINARY");
    if (binary == nullptr) GTEST_SKIP() << "ORVIK_BINARY not set";
    Responder responder(twoInstancesOnOffice());
    const ProcessResult run = runProcess({binary, "-browse"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "dnssd://office.local.\ndnssd://office.local.\n");
}

// With the IPv6 port held exclusively by someone else the browser cannot be
// created: the mode ends at once with status 1 and the failure in the log.
TEST_F(Multicast, BrowseModeFailsWithoutTheIPv6Listener) {
    const char* binary = std::getenv("ORVIK_BINARY");
    if (binary == nullptr) GTEST_SKIP() << "ORVIK_BINARY not set";
    // No address reuse option is set on this socket, which is what makes its hold on the port
    // exclusive. IPV6_V6ONLY leaves the IPv4 port free, so only the udp6 listener can fail.
    const int holder = ::socket(AF_INET6, SOCK_DGRAM, 0);
    const int one = 1;
    ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_port = htons(5353);
    if (::bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(holder);
        GTEST_SKIP() << "port 5353 is in use here";
    }
    const ProcessResult run = runProcess({binary, "-browse", "-verbose"});
    ::close(holder);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(" invalid: udp6: "), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace orvik::mdns
