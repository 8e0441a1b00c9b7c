#include "net/zun/dial.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "base/background_thread.h"
#include "base/shared_directory.h"

namespace orvik::zun {

namespace {

using Clock = std::chrono::steady_clock;
using Endpoints = std::vector<asio::ip::tcp::endpoint>;

Endpoints endpointsOf(const asio::ip::tcp::resolver::results_type& results) {
    Endpoints out;
    for (const auto& entry : results) out.push_back(entry.endpoint());
    return out;
}

// What a name lookup left behind for whoever still waits for it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::error_code ec;
    Endpoints endpoints;
};

// The addresses of host and port. Numeric ones need no lookup; a name is
// looked up on a helper thread so that the wait can end at `deadline` (the
// system resolver cannot be interrupted: a late lookup is left to finish on
// its own). The failure is the reason alone: "timed out" at the deadline.
Result<Endpoints> resolveBefore(const std::string& host, const std::string& port, Clock::time_point deadline) {
    using asio::ip::tcp;
    {
        asio::io_context io;
        tcp::resolver resolver(io);
        std::error_code numeric;
        auto results =
            resolver.resolve(host, port, tcp::resolver::numeric_host | tcp::resolver::numeric_service, numeric);
        if (!numeric) return endpointsOf(results);
    }
    auto lookup = std::make_shared<Lookup>();
    Result<std::jthread> started = backgroundThread([lookup, host, port] {
        std::error_code failed;
        Endpoints found;
        // Nothing may leave a thread's function: a lookup that cannot get
        // its resources or the memory for its answer fails as the system's
        // own failures do.
        try {
            asio::io_context io;
            tcp::resolver resolver(io);
            found = endpointsOf(resolver.resolve(host, port, failed));
        } catch (const std::system_error& refused) {
            failed = refused.code();
        } catch (const std::exception&) {
            failed = std::make_error_code(std::errc::not_enough_memory);
        }
        std::lock_guard lock(lookup->mutex);
        lookup->done = true;
        lookup->ec = failed;
        lookup->endpoints = std::move(found);
        lookup->finished.notify_all();
    });
    if (!started) return fail(started.error().prefixed("cannot start the name lookup: "));
    started->detach();
    std::unique_lock lock(lookup->mutex);
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) return fail("timed out");
    if (lookup->ec) return fail(lookup->ec.message());
    return std::move(lookup->endpoints);
}

int millisecondsUntil(Clock::time_point deadline) {
    // Rounded up, so 0.3 ms left gives 1 and poll does not spin on zero timeouts; a passed
    // deadline gives 0, as a negative timeout would make poll wait forever.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// A connected socket to `to`, or the errno of the failure; ETIMEDOUT at the
// deadline.
std::pair<UniqueFd, int> connectBefore(const asio::ip::tcp::endpoint& to, Clock::time_point deadline) {
    UniqueFd socket(::socket(to.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!socket) return {UniqueFd(), errno};
    const int fd = socket.get();
    if (::connect(fd, to.data(), static_cast<socklen_t>(to.size())) != 0) {
        if (errno != EINPROGRESS) return {UniqueFd(), errno};
        for (;;) {
            pollfd writable{fd, POLLOUT, 0};
            const int n = ::poll(&writable, 1, millisecondsUntil(deadline));
            if (n > 0) break;
            if ((n == 0 && Clock::now() >= deadline) || (n < 0 && errno != EINTR)) return {UniqueFd(), ETIMEDOUT};
        }
        int err = 0;
        socklen_t length = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
        if (err != 0) return {UniqueFd(), err};
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {std::move(socket), 0};
}

}  // namespace

Result<UniqueFd> ConnectUnix(const std::string& path, Clock::time_point deadline) {
    const std::string failure = "dial unix " + path + ": ";
    // A socket in a shared directory such as /var/tmp (the default one's)
    // could have been put there by anyone: one of another user's would get
    // our credentials.
    if (Result<void> trusted = checkPathTrusted(path); !trusted) {
        return fail(failure + "refusing " + trusted.error().message + ", owned by another user in a shared directory");
    }
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return fail(failure + std::strerror(ENAMETOOLONG));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) return fail(failure + std::strerror(errno));
    const int fd = socket.get();
    const auto failed = [&](int err) {
        return fail(failure + (err == ETIMEDOUT ? std::string("timed out") : std::strerror(err)));
    };
    // A listener whose queue is full refuses a non-blocking connect with
    // EAGAIN (a blocking one would wait for as long as nobody accepts):
    // tried again, a little later each time, until the deadline.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return socket;
        if (errno == EINTR) continue;
        if (errno == EINPROGRESS) break;
        if (errno != EAGAIN) return failed(errno);
        if (Clock::now() + pause >= deadline) return failed(ETIMEDOUT);
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::milliseconds(50));
    }
    // Connection in progress (not Linux's way for Unix sockets, but allowed).
    for (;;) {
        pollfd writable{fd, POLLOUT, 0};
        const int n = ::poll(&writable, 1, millisecondsUntil(deadline));
        if (n > 0) break;
        if (n < 0 && errno != EINTR) return failed(errno);
        if (n == 0 && Clock::now() >= deadline) return failed(ETIMEDOUT);
    }
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
    if (err != 0) return failed(err);
    return socket;
}

Result<UniqueFd> ConnectTCP(const Address& address, Clock::time_point deadline) {
    const std::string failure = "dial tcp " + address.text() + ": ";
    Result<Endpoints> endpoints = resolveBefore(address.host(), address.port(), deadline);
    if (!endpoints) return fail(endpoints.error().prefixed(failure));
    int err = EHOSTUNREACH;
    for (const auto& to : *endpoints) {
        auto [socket, failed] = connectBefore(to, deadline);
        if (socket) return std::move(socket);
        err = failed;
        if (err == ETIMEDOUT && Clock::now() >= deadline) return fail(failure + "timed out");
    }
    return fail(failure + std::strerror(err));
}

}  // namespace orvik::zun
