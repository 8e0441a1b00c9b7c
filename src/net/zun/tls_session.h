#pragma once
// A TLS client session on a connected stream socket, driven by whoever calls
// it: reads and writes do not block; when one cannot go on, the session tells
// which readiness of the socket it waits for, and wait() waits for it with
// a deadline. A read may also wait for data itself, until a deadline
// (readWaiting). One thread at a time uses a session.
#include <poll.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <openssl/ssl.h>

#include "base/result.h"
#include "base/unique_fd.h"
#include "cert/openssl_util.h"
#include "net/zun/certificate.h"

namespace orvik::zun {

struct TlsSettings {
    CertificateCallback certificate;  // may be empty: no client certificate
    // A PEM file holding the one certificate the daemon must present; empty
    // accepts any certificate.
    std::string pinnedCertificateFile;
};

class TlsSession {
public:
    using Clock = std::chrono::steady_clock;

    // Takes over the connected `socket` (closed on failure too) and runs
    // the client handshake until `deadline`: no verification of the server,
    // no server name, protocol versions 1.2 and 1.3, a client certificate
    // only when the server asks for one. Fails with "tls handshake: timed
    // out", "tls handshake: <reason>", the certificate provider's failure or
    // the pinning failure.
    static Result<std::unique_ptr<TlsSession>> Handshake(UniqueFd socket, const TlsSettings& settings,
                                                         Clock::time_point deadline);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // What a read or write came to.
    enum class Outcome { Done, Blocked, Failed };

    // Writes as much of `bytes` as the connection takes now; `written` grows
    // by what went out. Blocked: call again with the same remaining bytes
    // once the socket is ready.
    Outcome write(const char* bytes, std::size_t size, std::size_t& written);

    // Reads what is there, at most `size` bytes, into `into`; `got` is the
    // count. Blocked: nothing there yet.
    Outcome read(char* into, std::size_t size, std::size_t& got);

    // The same, but waiting for data inside the read, until `deadline`: one
    // receive where waiting for readiness first would take two system calls.
    // Blocked: nothing came before the deadline (or a signal came). Only
    // while waitsInReads(); writes never wait this way.
    Outcome readWaiting(char* into, std::size_t size, std::size_t& got, Clock::time_point deadline);
    bool waitsInReads() const { return socket_->waitsInReads; }

    // Data already received and waiting inside the session: a read will not
    // need the socket.
    bool hasBuffered() const;

    // The socket readiness the last Blocked write / read waits for (POLLIN or
    // POLLOUT).
    short writeWaitsFor() const { return writeWaits_; }
    short readWaitsFor() const { return readWaits_; }

    // Waits until the socket is ready for any of `events` or the deadline
    // passes; false at the deadline.
    bool wait(short events, Clock::time_point deadline) const;

    // Why the last read or write Failed: "EOF" when the peer ended the
    // connection, else the system's or the TLS library's reason.
    const std::string& failure() const { return failure_; }

    // Sends the closing alert if the connection takes it at once (never
    // waiting for the peer), then closes the socket. Later reads and writes
    // fail.
    void close();
    bool closed() const { return !fd_; }

    // What the socket functions under the session see of it.
    struct SocketState {
        int fd = -1;
        std::optional<Clock::time_point> waitUntil;  // set: a receive may block until then
        Clock::duration receiveTimeout{};            // as set on the socket; zero: never set
        bool waitsInReads = true;                    // false once the timeout could not be set
    };

private:
    TlsSession(UniqueFd fd, cert::SslCtxPtr context, cert::SslPtr ssl);
    Outcome blocked(int ret, short& waits);
    static int presentCertificate(SSL* ssl, void* arg);

    UniqueFd fd_;
    std::unique_ptr<SocketState> socket_;  // before the session that points to it
    cert::SslCtxPtr context_;
    cert::SslPtr ssl_;     // goes before its context
    bool broken_ = false;  // a fatal error: no closing alert may follow
    short writeWaits_ = POLLOUT;
    short readWaits_ = POLLIN;
    std::string failure_;
    // The certificate provider's own failure, kept to report it as it is.
    std::optional<Error> certificateFailure_;
    CertificateCallback certificate_;
    Clock::time_point deadline_{};  // the handshake's, handed to the provider
    // The certificate the daemon must present, checked as it arrives during
    // the handshake; the mismatch's failure, kept for Handshake to return.
    cert::X509Ptr pinned_;
    std::string pinnedFile_;
    std::optional<Error> pinFailure_;
    static int verifyPinned(X509_STORE_CTX* store, void* arg);
};

}  // namespace orvik::zun
