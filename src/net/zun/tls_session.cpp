#include "net/zun/tls_session.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include <openssl/err.h>

#include "base/io.h"
#include "base/memory_guard.h"
#include "cert/pem.h"

namespace orvik::zun {

namespace {

using SocketState = TlsSession::SocketState;

SocketState& socketOf(BIO* bio) { return *static_cast<SocketState*>(BIO_get_data(bio)); }

bool retryable(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// The socket itself blocks; every send and receive is made not to
// (MSG_DONTWAIT), but for a receive while the session waits in reads. Sends
// go with MSG_NOSIGNAL: a peer that has gone makes a write fail instead of
// ending the process with SIGPIPE.
int socketWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(socketOf(bio).fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && retryable(errno)) BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

// Makes a blocking receive return by `left` from now: the socket's receive
// timeout is set only when it is longer than that or a second or more
// shorter, so that one request after another, each waiting up to the same
// limit, sets it once. False when it cannot be set.
bool boundReceive(SocketState& socket, TlsSession::Clock::duration left) {
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    using std::chrono::seconds;
    if (socket.receiveTimeout > left || socket.receiveTimeout.count() == 0 ||
        socket.receiveTimeout + seconds(1) <= left) {
        const auto timeout = left >= seconds(1)
                                 ? duration_cast<TlsSession::Clock::duration>(std::chrono::floor<seconds>(left))
                                 : std::chrono::ceil<microseconds>(left);
        const auto micros = duration_cast<microseconds>(timeout).count();
        timeval value{};
        value.tv_sec = static_cast<time_t>(micros / 1000000);
        value.tv_usec = static_cast<suseconds_t>(micros % 1000000);
        if (::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return false;
        socket.receiveTimeout = timeout;
    }
    return true;
}

int socketRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    SocketState& socket = socketOf(bio);
    int flags = MSG_DONTWAIT;
    if (socket.waitUntil) {
        const auto left = *socket.waitUntil - TlsSession::Clock::now();
        if (left.count() <= 0) {
            BIO_set_retry_read(bio);
            errno = EAGAIN;
            return -1;
        }
        if (boundReceive(socket, left)) {
            flags = 0;
        } else {
            socket.waitUntil.reset();
            socket.waitsInReads = false;  // from now on the session polls
        }
    }
    const ssize_t got = ::recv(socket.fd, data, static_cast<std::size_t>(size), flags);
    if (got < 0 && retryable(errno)) BIO_set_retry_read(bio);
    if (got == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    return static_cast<int>(got);
}

long socketControl(BIO* bio, int command, long, void*) {
    switch (command) {
        case BIO_CTRL_FLUSH: return 1;
        case BIO_CTRL_EOF: return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
        default: return 0;
    }
}

int socketCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socketMethod() {
    // Built once, on first use, and shared by all sessions, so that a new session does not use up
    // another BIO type index.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "orvik socket");
        BIO_meth_set_write(made, socketWrite);
        BIO_meth_set_read(made, socketRead);
        BIO_meth_set_ctrl(made, socketControl);
        BIO_meth_set_create(made, socketCreate);
        return made;
    }();
    return method;
}

// The library's reason for `code`, with the library's name: "wrong version
// number (SSL routines)".
std::string reasonText(unsigned long code) {
    const char* reason = ERR_reason_error_string(code);
    if (!reason) return "TLS error " + std::to_string(code);
    std::string text = reason;
    if (const char* library = ERR_lib_error_string(code)) {
        text += " (";
        text += library;
        text += ")";
    }
    return text;
}

// The first certificate of the file, read within the handshake's time.
Result<cert::X509Ptr> readPinned(const std::string& path, TlsSession::Clock::time_point deadline) {
    Result<std::vector<cert::X509Ptr>> certificates = cert::readPemCertificates(path, deadline);
    if (!certificates) {
        // Why is left out, except when the file did not arrive in the
        // handshake's time (a FIFO nobody writes): the wait was the file's,
        // not the daemon's.
        const bool late = certificates.error().message.ends_with(": " + std::string(kReadTimedOut));
        return fail("cannot read server certificate " + path + (late ? ": timed out" : ""));
    }
    if (certificates->empty()) return fail("no PEM certificate in " + path);
    return std::move(certificates->front());
}

int millisecondsUntil(TlsSession::Clock::time_point deadline) {
    // Rounded up, so that 0.4 ms left waits 1 ms instead of polling in a busy loop with 0. A
    // passed deadline gives 0, as poll takes a negative time to mean no limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TlsSession::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

// Called by the library in place of its own verification as soon as the
// server's certificate arrives: before the client's own certificate is
// offered (in TLS 1.3 the server's Certificate and Finished come first; in
// 1.2 its Certificate precedes the request for ours), so an impostor ends
// the handshake without seeing it.
//
// Nothing may leave these callbacks, which the library (C code) calls: an
// allocation that fails in them fails the handshake.
int TlsSession::verifyPinned(X509_STORE_CTX* store, void* arg) {
    auto* session = static_cast<TlsSession*>(arg);
    X509* presented = X509_STORE_CTX_get0_cert(store);
    if (presented && X509_cmp(presented, session->pinned_.get()) == 0) return 1;
    Result<void> worded = guardMemory([&]() -> Result<void> {
        session->pinFailure_ = Error("server certificate does not match " + session->pinnedFile_);
        return {};
    });
    if (!worded) session->pinFailure_ = worded.error();
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

// Called by the library during a handshake, only when the server asks for a
// client certificate.
int TlsSession::presentCertificate(SSL* ssl, void* arg) {
    auto* session = static_cast<TlsSession*>(arg);
    if (!session->certificate_) return 1;
    Result<int> outcome = guardMemory([&]() -> Result<int> {
        Result<ClientCertificate> chosen = session->certificate_(session->deadline_);
        if (!chosen) {
            session->certificateFailure_ = chosen.error();
            return 0;
        }
        if (chosen->chain.empty()) return 1;
        if (!chosen->key || SSL_use_certificate(ssl, chosen->chain.front().get()) != 1 ||
            SSL_use_PrivateKey(ssl, chosen->key.get()) != 1) {
            session->certificateFailure_ = Error("client certificate cannot be used");
            return 0;
        }
        for (std::size_t i = 1; i < chosen->chain.size(); ++i) {
            if (SSL_add1_chain_cert(ssl, chosen->chain[i].get()) != 1) {
                session->certificateFailure_ = Error("client certificate chain cannot be used");
                return 0;
            }
        }
        return 1;
    });
    if (!outcome) {
        session->certificateFailure_ = outcome.error();
        return 0;
    }
    return *outcome;
}

TlsSession::TlsSession(UniqueFd fd, cert::SslCtxPtr context, cert::SslPtr ssl)
    : fd_(std::move(fd)), context_(std::move(context)), ssl_(std::move(ssl)) {}

TlsSession::~TlsSession() { close(); }

Result<std::unique_ptr<TlsSession>> TlsSession::Handshake(UniqueFd socket, const TlsSettings& settings,
                                                          Clock::time_point deadline) {
    const int fd = socket.get();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(std::strerror(errno));
    cert::SslCtxPtr madeContext(SSL_CTX_new(TLS_client_method()));
    cert::SslPtr madeSsl(madeContext ? SSL_new(madeContext.get()) : nullptr);
    cert::BioPtr bio(madeSsl ? BIO_new(socketMethod()) : nullptr);
    if (!bio) {
        ERR_clear_error();
        return fail("tls handshake: out of memory");
    }
    auto state = std::make_unique<SocketState>();
    state->fd = fd;
    BIO_set_data(bio.get(), state.get());
    BIO* const socketBio = bio.release();  // the session owns it from here, for reading and writing
    SSL_set_bio(madeSsl.get(), socketBio, socketBio);
    std::unique_ptr<TlsSession> session(new TlsSession(std::move(socket), std::move(madeContext), std::move(madeSsl)));
    session->socket_ = std::move(state);
    SSL_CTX* const context = session->context_.get();
    SSL* const ssl = session->ssl_.get();
    session->certificate_ = settings.certificate;
    session->deadline_ = deadline;

    // The daemon's certificate is not checked unless pinned, no server name
    // is sent; versions and ciphers are the library's defaults from TLS 1.2 on.
    // (The session took its verification mode from the context when made.)
    if (settings.pinnedCertificateFile.empty()) {
        SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
    } else {
        ORVIK_TRY(session->pinned_, readPinned(settings.pinnedCertificateFile, deadline));
        session->pinnedFile_ = settings.pinnedCertificateFile;
        SSL_CTX_set_cert_verify_callback(context, verifyPinned, session.get());
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Whole records at once: one receive per reply rather than two.
    SSL_set_read_ahead(ssl, 1);
    SSL_set_cert_cb(ssl, presentCertificate, session.get());

    for (;;) {
        ERR_clear_error();
        // The daemon's answers are waited for inside the receives, as a
        // reply is (readWaiting); a write that cannot go on is polled for.
        session->socket_->waitUntil = deadline;
        const int ret = SSL_connect(ssl);
        session->socket_->waitUntil.reset();
        if (ret == 1) break;
        short waits = POLLIN;
        if (session->blocked(ret, waits) == Outcome::Blocked) {
            if (!session->wait(waits, deadline)) return fail("tls handshake: timed out");
            continue;
        }
        if (session->pinFailure_) return fail(*session->pinFailure_);
        if (session->certificateFailure_) return fail(*session->certificateFailure_);
        return fail("tls handshake: " + session->failure_);
    }
    // Whatever the certificate provider's loading left on this thread's
    // queue goes now: reads and writes start from an empty queue.
    ERR_clear_error();
    return session;
}

// Blocked with the readiness waited for, or Failed with the reason kept.
// Either way this thread's error queue is left empty: the library reports
// "want read" or "want write" only when nothing is queued, and a failure's
// entries are taken here. So a read or a write, which the library wants to
// find the queue empty, need not clear it first: only a call that did not
// succeed can have queued anything.
TlsSession::Outcome TlsSession::blocked(int ret, short& waits) {
    const int err = errno;
    switch (SSL_get_error(ssl_.get(), ret)) {
        case SSL_ERROR_WANT_READ: waits = POLLIN; return Outcome::Blocked;
        case SSL_ERROR_WANT_WRITE: waits = POLLOUT; return Outcome::Blocked;
        case SSL_ERROR_ZERO_RETURN: failure_ = "EOF"; return Outcome::Failed;
        case SSL_ERROR_SYSCALL: {
            broken_ = true;
            const unsigned long code = ERR_get_error();
            ERR_clear_error();
            failure_ = code != 0 ? reasonText(code) : err != 0 ? std::strerror(err) : "EOF";
            return Outcome::Failed;
        }
        default: {
            broken_ = true;
            const unsigned long code = ERR_get_error();
            ERR_clear_error();
            failure_ = ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING ? "EOF" : reasonText(code);
            return Outcome::Failed;
        }
    }
}

TlsSession::Outcome TlsSession::write(const char* bytes, std::size_t size, std::size_t& written) {
    written = 0;
    if (closed()) {
        failure_ = "use of closed connection";
        return Outcome::Failed;
    }
    while (written < size) {
        errno = 0;
        const int chunk = static_cast<int>(std::min<std::size_t>(size - written, INT_MAX));
        const int ret = SSL_write(ssl_.get(), bytes + written, chunk);
        if (ret > 0) {
            written += static_cast<std::size_t>(ret);
            continue;
        }
        return blocked(ret, writeWaits_);
    }
    return Outcome::Done;
}

TlsSession::Outcome TlsSession::read(char* into, std::size_t size, std::size_t& got) {
    got = 0;
    if (closed()) {
        failure_ = "use of closed connection";
        return Outcome::Failed;
    }
    errno = 0;
    const int ret = SSL_read(ssl_.get(), into, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
    if (ret > 0) {
        got = static_cast<std::size_t>(ret);
        return Outcome::Done;
    }
    return blocked(ret, readWaits_);
}

TlsSession::Outcome TlsSession::readWaiting(char* into, std::size_t size, std::size_t& got,
                                            Clock::time_point deadline) {
    socket_->waitUntil = deadline;
    const Outcome outcome = read(into, size, got);
    socket_->waitUntil.reset();
    return outcome;
}

bool TlsSession::hasBuffered() const { return !closed() && SSL_has_pending(ssl_.get()) == 1; }

bool TlsSession::wait(short events, Clock::time_point deadline) const {
    for (;;) {
        pollfd ready{fd_.get(), events, 0};
        const int n = ::poll(&ready, 1, millisecondsUntil(deadline));
        if (n > 0) return true;
        if (n == 0) {
            if (Clock::now() >= deadline) return false;
            continue;  // woken a rounding short of the deadline
        }
        if (errno != EINTR) return true;  // the next read or write reports it
    }
}

void TlsSession::close() {
    if (closed()) return;
    if (!broken_) {
        ERR_clear_error();
        SSL_shutdown(ssl_.get());  // the alert goes out now or never; the peer's is not awaited
        ERR_clear_error();
    }
    ::shutdown(fd_.get(), SHUT_RDWR);
    fd_.reset();
}

}  // namespace orvik::zun
