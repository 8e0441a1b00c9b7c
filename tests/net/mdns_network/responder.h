/*
 * Plays the answering side of multicast DNS with one prepared response, whatever the question was.
 * The constructor binds port 5353, joins the group on each interface that allows it and starts a
 * thread, which polls, counts and replies until the destructor stops it. Socket, answer and
 * interface list are set before the thread starts and stay unchanged while it runs; the stop flag
 * and the counter are used from both sides and are atomic.
 */
#pragma once
// A multicast DNS responder for the tests: answers every question it hears on
// the IPv4 group with a fixed response, sent out of every joined interface.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "net/mdns/dns_builder.h"
#include "net/mdns/interfaces.h"

namespace orvik::mdns::testing {

class Responder {
public:
    explicit Responder(Bytes answer) : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(5353);
        // On this early return no interface is joined and no thread is started, so ready() is
        // false and the destructor has nothing to join.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
        for (const NetInterface& i : multicastInterfaces()) {
            ip_mreqn request{};
            request.imr_multiaddr.s_addr = htonl(0xE00000FBu);
            request.imr_ifindex = static_cast<int>(i.index);
            if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0) {
                joined_.push_back(i.index);
            }
        }
        thread_ = std::thread([this] { run(); });
    }

    ~Responder() {
        // The order matters: the loop sees the flag within about one 50 ms poll, and the socket is
        // closed only after the thread has ended.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }

    bool ready() const { return !joined_.empty(); }
    int questions() const { return questions_; }

private:
    void run() {
        std::vector<std::uint8_t> buffer(9000);
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t size = ::recv(fd_, buffer.data(), buffer.size(), 0);
            // The size test also catches a failed recv, which gives -1. The top bit of the third
            // byte marks a response; without that test the responder could answer its own
            // looped-back packets endlessly.
            if (size < 4 || (buffer[2] & 0x80) != 0) continue;  // responses are not questions
            ++questions_;
            for (unsigned index : joined_) {
                ip_mreqn out{};
                out.imr_ifindex = static_cast<int>(index);
                ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(5353);
                to.sin_addr.s_addr = htonl(0xE00000FBu);
                ::sendto(fd_, answer_.data(), answer_.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            }
        }
    }

    Bytes answer_;
    int fd_ = -1;
    std::vector<unsigned> joined_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> questions_ = 0;
    std::thread thread_;
};

}  // namespace orvik::mdns::testing
