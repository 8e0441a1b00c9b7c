#include "net/mdns/browser.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "base/memory_guard.h"
#include "net/mdns/browse_state.h"
#include "net/mdns/dns_message.h"
#include "net/mdns/interfaces.h"
#include "net/mdns/query_schedule.h"
#include "net/mdns/sender.h"

namespace orvik::mdns {
namespace {

using asio::ip::udp;
using Packet = std::vector<std::uint8_t>;

constexpr std::uint16_t kPort = 5353;
constexpr std::size_t kMaxPacket = 9000;  // largest multicast DNS message
constexpr int kHops = 255;
constexpr asio::ip::address_v4::uint_type kGroupV4 = 0xE00000FBu;  // 224.0.0.251
constexpr asio::ip::address_v6::bytes_type kGroupV6 = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb};

std::string trimDots(std::string_view text) {
    while (!text.empty() && text.front() == '.') text.remove_prefix(1);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return std::string(text);
}

// A family's listener: the socket and the interfaces it joined on.
struct Listener {
    explicit Listener(asio::io_context& io) : socket(io) {}
    udp::socket socket;
    std::vector<NetInterface> joined;
    std::array<std::uint8_t, kMaxPacket> buffer{};
    int errors = 0;
};

bool setOption(int fd, int level, int name, const void* value, socklen_t size) {
    return ::setsockopt(fd, level, name, value, size) == 0;
}

Result<void> openListener(Listener& listener, bool v6, const std::vector<NetInterface>& interfaces) {
    const char* family = v6 ? "udp6: " : "udp4: ";
    asio::error_code ec;
    listener.socket.open(v6 ? udp::v6() : udp::v4(), ec);
    if (!ec) listener.socket.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec && v6) listener.socket.set_option(asio::ip::v6_only(true), ec);
    if (ec) return fail(family + ec.message());
    const int fd = listener.socket.native_handle();
    const int one = 1;
    // Other responders on this host may hold the port with either option.
    setOption(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    // Each datagram comes with its receiving interface and hop limit, to tell
    // answers from the local link from those sent from anywhere.
    if (v6) {
        setOption(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &one, sizeof one);
        setOption(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &one, sizeof one);
    } else {
        setOption(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
        setOption(fd, IPPROTO_IP, IP_RECVTTL, &one, sizeof one);
    }
    const udp::endpoint local(
        v6 ? asio::ip::address(asio::ip::address_v6::any()) : asio::ip::address(asio::ip::address_v4::any()), kPort);
    listener.socket.bind(local, ec);
    if (ec) return fail(family + ec.message());

    for (const NetInterface& i : interfaces) {
        bool ok = false;
        if (v6) {
            ipv6_mreq request{};
            std::memcpy(&request.ipv6mr_multiaddr, kGroupV6.data(), kGroupV6.size());
            request.ipv6mr_interface = i.index;
            ok = setOption(fd, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &request, sizeof request);
        } else {
            ip_mreqn request{};
            request.imr_multiaddr.s_addr = htonl(kGroupV4);
            request.imr_ifindex = static_cast<int>(i.index);
            ok = setOption(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
        }
        if (ok) listener.joined.push_back(i);
    }
    if (listener.joined.empty()) {
        return fail(std::string(v6 ? "udp6" : "udp4") +
                    ": failed to join any of these interfaces: " + interfaceNames(interfaces));
    }
    if (v6) {
        setOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &kHops, sizeof kHops);
        setOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &one, sizeof one);
    } else {
        const unsigned char hops = kHops, loop = 1;
        setOption(fd, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops);
        setOption(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    }
    return {};
}

// Sends the question out of every joined interface.
void sendQuery(Listener& listener, bool v6, const Packet& query) {
    const int fd = listener.socket.native_handle();
    for (const NetInterface& i : listener.joined) {
        udp::endpoint to;
        if (v6) {
            const unsigned index = i.index;
            if (!setOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index)) continue;
            to = udp::endpoint(asio::ip::address_v6(kGroupV6, index), kPort);
        } else {
            ip_mreqn out{};
            out.imr_ifindex = static_cast<int>(i.index);
            if (!setOption(fd, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out)) continue;
            to = udp::endpoint(asio::ip::address_v4(kGroupV4), kPort);
        }
        asio::error_code ignored;  // an interface that cannot send now may on the next round
        listener.socket.send_to(asio::buffer(query), to, 0, ignored);
    }
}

// A control message's data, copied out (it need not be aligned for T).
template <class T>
T controlData(cmsghdr* message) {
    T value{};
    std::memcpy(&value, CMSG_DATA(message), sizeof value);
    return value;
}

// Takes one waiting datagram into the listener's buffer with its sender;
// nothing when none waits (or on a receive failure, counted in `failed`).
std::optional<std::pair<std::size_t, Sender>> receiveOne(Listener& listener, bool& failed) {
    sockaddr_storage from{};
    iovec data{listener.buffer.data(), listener.buffer.size()};
    alignas(cmsghdr) std::array<char, 256> control{};
    msghdr header{};
    header.msg_name = &from;
    header.msg_namelen = sizeof from;
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    const ssize_t size = ::recvmsg(listener.socket.native_handle(), &header, MSG_DONTWAIT);
    if (size < 0) {
        failed = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        return std::nullopt;
    }
    Sender sender;
    if (from.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(from);
        sender.address = asio::ip::address_v4(ntohl(v4.sin_addr.s_addr));
        sender.port = ntohs(v4.sin_port);
    } else if (from.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(from);
        asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
        sender.address = asio::ip::address_v6(bytes);
        sender.port = ntohs(v6.sin6_port);
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
            sender.hopLimit = controlData<int>(c);
        } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            sender.interfaceIndex = static_cast<unsigned>(controlData<in_pktinfo>(c).ipi_ifindex);
        } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT) {
            sender.hopLimit = controlData<int>(c);
        } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
            sender.interfaceIndex = controlData<in6_pktinfo>(c).ipi6_ifindex;
        }
    }
    return std::make_pair(static_cast<std::size_t>(size), sender);
}

}  // namespace

struct Browser::Impl {
    asio::io_context io;
    Listener v4{io};
    Listener v6{io};
    asio::steady_timer repeat{io};
    QuerySchedule schedule;
    std::mt19937 random{std::random_device{}()};
    Packet query;
    std::optional<BrowseState> state;
    bool delivered = false;
    std::shared_ptr<EntryQueue> entries;

    // Waits until the listener has a datagram for readOne.
    void awaitDatagram(Listener& listener) {
        listener.socket.async_wait(udp::socket::wait_read, [this, &listener](const asio::error_code& ec) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                failedReceive(listener);
                return;
            }
            readOne(listener);
        });
    }

    // Takes in one datagram, a piece of I/O of its own: its waiter looks at
    // the queue between two, so entries are not taken in faster than they
    // are taken out. The socket reports readiness only when new data comes,
    // so the next read follows at once until nothing is left.
    void readOne(Listener& listener) {
        bool failed = false;
        auto received = receiveOne(listener, failed);
        if (!received) {
            if (failed) {
                failedReceive(listener);
            } else {
                awaitDatagram(listener);
            }
            return;
        }
        listener.errors = 0;
        // Answers from beyond the local link or from another port are ignored.
        if (fromLocalLink(received->second, listener.joined)) {
            examine(std::span(listener.buffer.data(), received->first));
        }
        asio::post(io, [this, &listener] { readOne(listener); });
    }

    // Transient receive errors happen; a socket that keeps failing is given up.
    void failedReceive(Listener& listener) {
        if (++listener.errors > 100) return;
        awaitDatagram(listener);
    }

    // A datagram that cannot be taken in for want of memory is passed over
    // like a malformed one; the record keeping is then as it was.
    void examine(std::span<const std::uint8_t> packet) {
        Result<void> examined = guardMemory([&]() -> Result<void> {
            auto message = parseDnsMessage(packet);
            if (!message) return {};  // malformed or foreign: ignored
            for (ServiceEntry& entry : state->examine(*message)) {
                delivered = true;
                entries->put(std::move(entry));
            }
            return {};
        });
        (void)examined;  // out of memory: passed over, as said
    }

    void askAll() {
        sendQuery(v4, false, query);
        sendQuery(v6, true, query);
    }

    // The question is repeated until the first entry has been delivered.
    void repeatQuestion() {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        repeat.expires_after(schedule.nextWait(unit(random)));
        repeat.async_wait([this](const asio::error_code& ec) {
            if (ec || delivered) return;
            askAll();
            repeatQuestion();
        });
    }
};

Browser::Browser(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Browser::~Browser() {
    if (impl_->entries) {
        Notifier& notifier = *impl_->entries->notifier();
        IoTurn turn(notifier);
        std::lock_guard lock(notifier.mutex);
        notifier.pump = nullptr;
    }
    asio::error_code ignored;
    impl_->v4.socket.close(ignored);
    impl_->v6.socket.close(ignored);
}

Result<std::unique_ptr<Browser>> Browser::open() {
    auto impl = std::make_unique<Impl>();
    const std::vector<NetInterface> interfaces = multicastInterfaces();
    ORVIK_TRY_VOID(openListener(impl->v4, false, interfaces));
    ORVIK_TRY_VOID(openListener(impl->v6, true, interfaces));
    return std::unique_ptr<Browser>(new Browser(std::move(impl)));
}

std::string questionName(std::string_view service, std::string_view domain) {
    return trimDots(service) + "." + trimDots(domain) + ".";
}

std::shared_ptr<EntryQueue> Browser::browse(std::string_view service, std::string_view domain) {
    Impl& impl = *impl_;
    // Answers count only for the service type under "local.", whatever was asked.
    impl.state.emplace(questionName(service, "local."));
    impl.entries = std::make_shared<EntryQueue>();
    {
        Notifier& notifier = *impl.entries->notifier();
        std::lock_guard lock(notifier.mutex);
        // Failures while browsing are not reported: an allocation that
        // fails in the I/O itself ends it, and the browse then finds no more.
        notifier.pump = [&io = impl.io](Clock::time_point deadline) {
            Result<void> ran = guardMemory([&]() -> Result<void> {
                io.run_one_until(deadline);
                return {};
            });
            if (!ran) io.stop();
            return !io.stopped();
        };
    }
    impl.awaitDatagram(impl.v4);
    impl.awaitDatagram(impl.v6);
    if (auto query = buildQuery(questionName(service, domain), RecordType::PTR)) {
        impl.query = std::move(*query);
        impl.askAll();
        impl.askAll();
        impl.repeatQuestion();
    }
    return impl.entries;
}

}  // namespace orvik::mdns
