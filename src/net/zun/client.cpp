#include "net/zun/client.h"

#include <sys/socket.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "base/background_thread.h"
#include "net/zun/secret.h"

namespace orvik::zun {

using Socket = asio::generic::stream_protocol::socket;
using TlsStream = asio::ssl::stream<Socket>;

// Everything the I/O thread touches. Shared with the coroutines it runs so
// that they never outlive what they use.
class ClientCore : public std::enable_shared_from_this<ClientCore> {
public:
    asio::io_context io{1};
    asio::ssl::context tls{asio::ssl::context::tls_client};
    std::optional<TlsStream> stream;
    std::jthread thread;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;

    std::shared_ptr<Notifier> notifier = std::make_shared<Notifier>();
    std::shared_ptr<FailureQueue> failures = std::make_shared<FailureQueue>(notifier);
    std::shared_ptr<MessageQueue> requests = std::make_shared<MessageQueue>(notifier);

    std::mutex replyMutex;
    std::map<std::int64_t, std::shared_ptr<MessageQueue>> replies;

    std::atomic<bool> authRunning{false};
    std::atomic<bool> closed{false};

    // Daemon requests held for a running authentication, which may sit at a
    // prompt for as long as the user likes. Past kHeldRequests or
    // kHeldRequestBytes the reader stops reading until some are taken, so a
    // daemon that floods is held back by the connection itself. The sizes
    // are guarded by the notifier's mutex, like the queue.
    std::deque<std::size_t> heldSizes;
    std::size_t heldBytes = 0;
    asio::steady_timer room{io, asio::steady_timer::time_point::max()};

    bool heldFull();
    std::optional<Message> takeHeldLocked();
    void dropHeld();
    void madeRoom();

    CertificateCallback certificate;
    std::optional<Error> certificateFailure;

    // I/O thread only.
    std::deque<std::string> outgoing;
    bool writing = false;

    void fail(const Error& failure);
    void close();
    asio::awaitable<void> listen();
    asio::awaitable<void> broadcast();
    void route(Message message, std::size_t frameSize);
    void routeReply(Message message);
    void routeRequest(Message message, std::size_t frameSize);
};

namespace {

// Requests of the daemon carry their name under "request".
const std::string* requestName(const Message& message) {
    if (!message.Contents) return nullptr;
    const auto* contents = message.Contents->get<plist::Dictionary>();
    if (!contents) return nullptr;
    auto it = contents->find("request");
    if (it == contents->end()) return nullptr;
    return it->second.get<std::string>();
}

bool validObservation(const Message& message) {
    const auto& contents = *message.Contents->get<plist::Dictionary>();
    auto it = contents.find("parameters");
    if (it == contents.end()) return false;
    const auto* parameters = it->second.get<plist::Dictionary>();
    if (!parameters) return false;
    auto variable = parameters->find("variable");
    return variable != parameters->end() && variable->second.is<std::string>();
}

std::string sslErrorText(const std::error_code& ec) {
    std::string text = ec.message();
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) text = "EOF";
    return text;
}

int presentCertificate(SSL* ssl, void* arg) {
    auto* core = static_cast<ClientCore*>(arg);
    if (!core->certificate) return 1;
    Result<ClientCertificate> chosen = core->certificate();
    if (!chosen) {
        core->certificateFailure = chosen.error();
        return 0;
    }
    if (chosen->chain.empty()) return 1;
    if (!chosen->key || SSL_use_certificate(ssl, chosen->chain.front().get()) != 1 ||
        SSL_use_PrivateKey(ssl, chosen->key.get()) != 1) {
        core->certificateFailure = Error("client certificate cannot be used");
        return 0;
    }
    for (std::size_t i = 1; i < chosen->chain.size(); ++i) {
        if (SSL_add1_chain_cert(ssl, chosen->chain[i].get()) != 1) {
            core->certificateFailure = Error("client certificate chain cannot be used");
            return 0;
        }
    }
    return 1;
}

Result<std::shared_ptr<X509>> readPinnedCertificate(const std::string& path) {
    std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "r"), &BIO_free);
    if (!file) return fail("cannot read server certificate " + path);
    X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr);
    if (!certificate) return fail("no PEM certificate in " + path);
    return std::shared_ptr<X509>(certificate, X509_free);
}

Result<void> checkPinned(SSL* ssl, const std::string& path) {
    auto pinned = readPinnedCertificate(path);
    if (!pinned) return fail(pinned.error());
    X509* presented = SSL_get0_peer_certificate(ssl);
    if (!presented || X509_cmp(presented, pinned->get()) != 0) {
        return fail("server certificate does not match " + path);
    }
    return {};
}

// host:port, with the host in brackets when it holds colons.
Result<std::pair<std::string, std::string>> splitHostPort(const std::string& address) {
    std::string host;
    std::string rest;
    if (!address.empty() && address.front() == '[') {
        auto close = address.find(']');
        if (close == std::string::npos) return fail("address " + address + ": missing ']' in address");
        host = address.substr(1, close - 1);
        rest = address.substr(close + 1);
        if (rest.empty()) return fail("address " + address + ": missing port in address");
        if (rest.front() != ':') return fail("address " + address + ": unexpected text after ']'");
        rest.erase(0, 1);
    } else {
        auto colon = address.rfind(':');
        if (colon == std::string::npos) return fail("address " + address + ": missing port in address");
        host = address.substr(0, colon);
        if (host.find(':') != std::string::npos) return fail("address " + address + ": too many colons in address");
        rest = address.substr(colon + 1);
    }
    if (rest.empty()) return fail("address " + address + ": missing port in address");
    return std::make_pair(host, rest);
}

}  // namespace

bool ClientCore::heldFull() {
    std::lock_guard lock(notifier->mutex);
    return heldSizes.size() >= kHeldRequests || heldBytes >= kHeldRequestBytes;
}

std::optional<Message> ClientCore::takeHeldLocked() {
    std::optional<Message> taken = requests->popLocked();
    if (taken) {
        heldBytes -= heldSizes.front();
        heldSizes.pop_front();
    }
    return taken;
}

void ClientCore::dropHeld() {
    {
        std::lock_guard lock(notifier->mutex);
        while (takeHeldLocked()) {
        }
    }
    madeRoom();
}

// Wakes a reader that waits for room; posted, as the timer is the I/O thread's.
void ClientCore::madeRoom() {
    asio::post(io, [self = shared_from_this()] { self->room.cancel(); });
}

void ClientCore::fail(const Error& failure) {
    failures->putFirst(failure);
    close();
}

void ClientCore::close() {
    if (closed.exchange(true)) return;
    auto self = shared_from_this();
    asio::post(io, [self] {
        self->room.cancel();
        if (!self->stream) return;
        // Send the closing alert, but never wait on the peer for long.
        auto timer = std::make_shared<asio::steady_timer>(self->io, std::chrono::milliseconds(200));
        auto finish = [self, timer](std::error_code) {
            std::error_code ignored;
            timer->cancel();
            self->stream->lowest_layer().shutdown(asio::socket_base::shutdown_both, ignored);
            self->stream->lowest_layer().close(ignored);
        };
        timer->async_wait(finish);
        self->stream->async_shutdown(finish);
    });
}

asio::awaitable<void> ClientCore::listen() {
    auto self = shared_from_this();
    try {
        for (;;) {
            std::error_code ec;
            while (heldFull() && !closed) {
                co_await room.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            if (closed) co_return;
            std::string frame(kHeaderSize, '\0');
            co_await asio::async_read(*stream, asio::buffer(frame), asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                fail(Error(sslErrorText(ec)));
                co_return;
            }
            // The header size sits at bytes 5..8; below 17 it would overlap
            // the length field itself.
            std::uint32_t headerSize = 0;
            for (std::size_t i = 5; i < 9; ++i) headerSize = (headerSize << 8) | static_cast<unsigned char>(frame[i]);
            if (headerSize < kHeaderSize) {
                fail(Error("invalid header size " + std::to_string(headerSize)));
                co_return;
            }
            auto total = MessageSize(frame);
            if (!total) {
                fail(total.error());
                co_return;
            }
            if (static_cast<std::uint64_t>(*total) > kMaxFrameSize) {
                fail(Error("frame too large: " + std::to_string(*total) + " bytes"));
                co_return;
            }
            // Read the rest in bounded pieces: memory grows only with what
            // has actually arrived.
            std::uint64_t remaining = static_cast<std::uint64_t>(*total) - kHeaderSize;
            while (remaining > 0) {
                const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, 64 * 1024));
                const std::size_t at = frame.size();
                frame.resize(at + piece);
                co_await asio::async_read(*stream, asio::buffer(frame.data() + at, piece),
                                          asio::redirect_error(asio::use_awaitable, ec));
                if (ec) {
                    fail(Error(sslErrorText(ec)));
                    co_return;
                }
                remaining -= piece;
            }
            auto message = NewMessageBytes(frame);
            if (!message) {
                fail(message.error());
                co_return;
            }
            route(std::move(*message), frame.size());
        }
    } catch (const std::exception& e) {
        fail(Error(e.what()));
    }
}

asio::awaitable<void> ClientCore::broadcast() {
    auto self = shared_from_this();
    try {
        while (!outgoing.empty()) {
            std::error_code ec;
            std::size_t written = co_await asio::async_write(*stream, asio::buffer(outgoing.front()),
                                                             asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                writing = false;
                outgoing.clear();
                fail(Error(sslErrorText(ec)));
                co_return;
            }
            if (written != outgoing.front().size()) {
                writing = false;
                outgoing.clear();
                fail(Error("mismatched byte length sent"));
                co_return;
            }
            // A frame may carry an answer typed at a prompt.
            wipe(outgoing.front());
            outgoing.pop_front();
        }
    } catch (const std::exception& e) {
        outgoing.clear();
        fail(Error(e.what()));
    }
    writing = false;
}

void ClientCore::route(Message message, std::size_t frameSize) {
    if (message.Reply) {
        routeReply(std::move(message));
    } else {
        routeRequest(std::move(message), frameSize);
    }
}

void ClientCore::routeReply(Message message) {
    std::shared_ptr<MessageQueue> queue;
    {
        std::lock_guard lock(replyMutex);
        auto it = replies.find(message.ID);
        if (it == replies.end()) return;  // nobody asked for it: discarded
        queue = std::move(it->second);
        replies.erase(it);
    }
    // Never blocks: the queue keeps the reply until its requester takes it.
    queue->put(std::move(message));
}

void ClientCore::routeRequest(Message message, std::size_t frameSize) {
    const std::string* name = requestName(message);
    if (!name) {
        fail(Error("malformed auth reply"));
        return;
    }
    if (*name == "observer.observe") {
        if (!validObservation(message)) fail(Error("malformed auth reply"));
        // Nothing in this program follows observations: they are dropped here.
        return;
    }
    // Daemon requests are only meaningful to a running authentication;
    // at any other time they are dropped so later replies keep flowing.
    if (!authRunning) return;
    {
        std::lock_guard lock(notifier->mutex);
        heldSizes.push_back(frameSize);
        heldBytes += frameSize;
    }
    requests->put(std::move(message));
}

Client::Client(std::shared_ptr<ClientCore> core) : Error(core->failures), core_(std::move(core)) {}

Client::~Client() {
    if (!core_->thread.joinable()) return;
    // Closing the socket ends the reader and any write; the I/O thread then
    // runs out of work and its coroutines release the core they hold. The
    // close is posted while the work guard still keeps the thread running.
    asio::post(core_->io, [core = core_] {
        core->closed = true;
        core->room.cancel();
        std::error_code ignored;
        if (core->stream) core->stream->lowest_layer().close(ignored);
    });
    core_->work.reset();
    core_->thread.join();
    // Anything queued after the thread's last look: run it here, so no
    // handler is left holding the core.
    core_->io.restart();
    core_->io.run();
}

std::shared_ptr<MessageQueue> Client::NewReplyQueue() const {
    return std::make_shared<MessageQueue>(core_->notifier);
}

void Client::error(const orvik::Error& failure) { core_->fail(failure); }

Result<void> Client::Close() {
    if (core_->closed) return fail("connection already closed");
    core_->close();
    return {};
}

Result<void> Client::Send(const std::string& name, const std::optional<plist::Dictionary>& parameters,
                          const std::shared_ptr<MessageQueue>& reply) {
    plist::Dictionary contents;
    contents.emplace("request", plist::Value(name));
    if (parameters) contents.emplace("parameters", plist::Value(*parameters));
    auto sent = SendMessage(NewMessage(plist::Value(std::move(contents))), reply);
    if (!sent) return fail(sent.error());
    return {};
}

Result<Message> Client::SendMessage(Message message, const std::shared_ptr<MessageQueue>& reply) {
    std::lock_guard sendLock(sendMutex_);
    if (core_->closed) return fail("connection closed");
    message.ID = ++sendID_;
    std::unique_lock<std::mutex> replyLock;
    if (reply) {
        replyLock = std::unique_lock(core_->replyMutex);
        if (!core_->replies.emplace(message.ID, reply).second) {
            orvik::Error failure("duplicate sending message ID");
            replyLock.unlock();
            error(failure);
            return fail(failure);
        }
    }
    auto frame = message.Bytes();
    if (!frame) {
        if (reply) core_->replies.erase(message.ID);
        if (replyLock.owns_lock()) replyLock.unlock();
        error(frame.error());
        return fail(frame.error());
    }
    // Posting under the send lock keeps frames in the order of their numbers.
    auto core = core_;
    asio::post(core_->io, [core, bytes = std::move(*frame)]() mutable {
        if (core->closed) return;
        core->outgoing.push_back(std::move(bytes));
        if (!core->writing) {
            core->writing = true;
            asio::co_spawn(core->io, core->broadcast(), asio::detached);
        }
    });
    return message;
}

Result<void> Client::Auth(const std::shared_ptr<zun::Auth>& authenticator) {
    auth_ = authenticator;
    Logger noLogger;
    zun::Auth::Started started = authenticator->Start(*this, noLogger);
    if (!started.first) return {};
    auto complete = started.complete;

    auto replies = NewReplyQueue();
    core_->dropHeld();
    core_->authRunning = true;
    struct Running {
        ClientCore& core;
        ~Running() {
            core.authRunning = false;
            core.dropHeld();
        }
    } running{*core_};

    auto send = [&](Message message, bool withReplyQueue) -> Result<void> {
        auto sent = SendMessage(std::move(message), withReplyQueue ? replies : nullptr);
        if (!sent) {
            error(sent.error());
            return fail(sent.error());
        }
        // Answers to prompts are secrets: nothing of them stays behind.
        if (sent->Contents) wipeTexts(*sent->Contents);
        return {};
    };
    if (auto sent = send(std::move(*started.first), true); !sent) return sent;

    for (;;) {
        if (complete && complete->closed()) {
            if (complete->failure()) return fail(*complete->failure());
            authenticated_ = true;
            return {};
        }
        std::optional<Message> reply;
        std::optional<Message> request;
        std::optional<orvik::Error> failure;
        const bool ready = waitAny(*core_->notifier, Clock::now() + kAuthWaitLimit, [&] {
            if ((reply = replies->popLocked())) return true;
            if ((request = core_->takeHeldLocked())) return true;
            if ((failure = core_->failures->popLocked())) return true;
            return false;
        });
        if (!ready) {
            orvik::Error timeout("context deadline exceeded");
            error(timeout);
            return fail(timeout);
        }
        if (failure) return fail(*failure);
        if (request) core_->madeRoom();
        const bool fromDaemon = !reply;
        Message received = reply ? std::move(*reply) : std::move(*request);
        std::optional<Message> next = authenticator->Next(received);
        if (next) {
            // Answers to daemon requests that are themselves replies get no queue.
            const bool withQueue = !(fromDaemon && next->Reply);
            if (auto sent = send(std::move(*next), withQueue); !sent) return sent;
        }
    }
}

Result<void> Client::Auth(zun::Auth& authenticator) {
    // Not owned: the caller keeps the authenticator alive for the call only,
    // so the client must not keep pointing at it afterwards.
    Result<void> done = Auth(std::shared_ptr<zun::Auth>(&authenticator, [](zun::Auth*) {}));
    auth_.reset();
    return done;
}

Result<std::unique_ptr<Client>> NewClientOnSocket(std::shared_ptr<ClientCore> core) {
    SSL_CTX* context = core->tls.native_handle();
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_cert_cb(context, presentCertificate, core.get());
    return std::unique_ptr<Client>(new Client(std::move(core)));
}

namespace {

// Runs the operation that `start` begins (handing it the completion handler)
// on the caller's thread until it completes or `limit` passes; at the limit
// `abandon` ends it. The operation's result, or nothing when it ran out of time.
template <class Start, class Abandon>
std::optional<std::error_code> runWithin(asio::io_context& io, std::chrono::steady_clock::duration limit,
                                         Start start, Abandon abandon) {
    std::error_code result;
    bool done = false;
    bool timedOut = false;
    asio::steady_timer timer(io, limit);
    auto onLimit = [&](std::error_code ec) {
        if (ec || done) return;
        timedOut = true;
        abandon();
    };
    timer.async_wait(onLimit);
    auto onDone = [&](std::error_code ec) {
        done = true;
        result = ec;
        timer.cancel();
    };
    start(onDone);
    io.run();
    io.restart();
    if (timedOut || !done) return std::nullopt;
    return result;
}

Result<std::unique_ptr<Client>> startClient(std::shared_ptr<ClientCore> core, Socket socket, const TlsSettings& tls) {
    core->certificate = tls.certificate;
    auto made = NewClientOnSocket(core);
    if (!made) return made;
    core->stream.emplace(std::move(socket), core->tls);

    // The handshake runs on the caller's thread, so the certificate callback does too.
    auto handshake = [&](auto&& onDone) { core->stream->async_handshake(asio::ssl::stream_base::client, onDone); };
    auto abandon = [&] {
        std::error_code ignored;
        core->stream->lowest_layer().close(ignored);
    };
    std::optional<std::error_code> result = runWithin(core->io, kHandshakeLimit, handshake, abandon);
    if (!result) return fail("tls handshake: timed out");
    if (*result) {
        if (core->certificateFailure) return fail(*core->certificateFailure);
        return fail("tls handshake: " + sslErrorText(*result));
    }
    if (!tls.pinnedCertificateFile.empty()) {
        if (auto pinned = checkPinned(core->stream->native_handle(), tls.pinnedCertificateFile); !pinned) {
            return fail(pinned.error());
        }
    }

    core->work.emplace(core->io.get_executor());
    asio::co_spawn(core->io, core->listen(), asio::detached);
    core->thread = backgroundThread([io = &core->io] { io->run(); });
    return made;
}

}  // namespace

Result<std::unique_ptr<Client>> NewClient(int connectedSocket, const TlsSettings& tls) {
    int domain = 0;
    int protocol = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(connectedSocket, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) {
        return fail("not a socket");
    }
    length = sizeof protocol;
    if (getsockopt(connectedSocket, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0) {
        return fail("not a socket");
    }
    auto core = std::make_shared<ClientCore>();
    std::error_code ec;
    Socket socket(core->io);
    socket.assign(asio::generic::stream_protocol(domain, protocol), connectedSocket, ec);
    if (ec) return fail(ec.message());
    return startClient(core, std::move(socket), tls);
}

Result<std::unique_ptr<Client>> DialUnix(const std::string& path, const TlsSettings& tls) {
    auto core = std::make_shared<ClientCore>();
    asio::local::stream_protocol::socket unix(core->io);
    std::error_code ec;
    unix.connect(asio::local::stream_protocol::endpoint(path), ec);
    if (ec) return fail("dial unix " + path + ": " + ec.message());
    Socket socket(core->io, asio::generic::stream_protocol(AF_UNIX, 0), unix.release());
    return startClient(core, std::move(socket), tls);
}

namespace {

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
// its own). Nothing at the deadline.
std::optional<Endpoints> resolveBefore(const std::string& host, const std::string& port,
                                       Clock::time_point deadline, std::error_code& ec) {
    using asio::ip::tcp;
    {
        asio::io_context io;
        tcp::resolver resolver(io);
        std::error_code numeric;
        auto results = resolver.resolve(host, port, tcp::resolver::numeric_host | tcp::resolver::numeric_service,
                                        numeric);
        if (!numeric) return endpointsOf(results);
    }
    auto lookup = std::make_shared<Lookup>();
    backgroundThread([lookup, host, port] {
        asio::io_context io;
        tcp::resolver resolver(io);
        std::error_code failed;
        Endpoints found = endpointsOf(resolver.resolve(host, port, failed));
        std::lock_guard lock(lookup->mutex);
        lookup->done = true;
        lookup->ec = failed;
        lookup->endpoints = std::move(found);
        lookup->finished.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) return std::nullopt;
    ec = lookup->ec;
    return std::move(lookup->endpoints);
}

}  // namespace

Result<std::unique_ptr<Client>> DialTCP(const std::string& address, const TlsSettings& tls) {
    auto parts = splitHostPort(address);
    if (!parts) return fail("dial tcp " + parts.error().message);
    const std::string failure = "dial tcp " + address + ": ";
    const auto deadline = Clock::now() + kDialLimit;
    std::error_code ec;
    std::optional<Endpoints> endpoints = resolveBefore(parts->first, parts->second, deadline, ec);
    if (!endpoints) return fail(failure + "timed out");
    if (ec) return fail(failure + ec.message());

    auto core = std::make_shared<ClientCore>();
    asio::ip::tcp::socket tcp(core->io);
    auto connect = [&](auto&& onDone) {
        asio::async_connect(tcp, *endpoints, [onDone](std::error_code failed, const auto&) { onDone(failed); });
    };
    auto abandon = [&] {
        std::error_code ignored;
        tcp.close(ignored);
    };
    const auto left = std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero());
    std::optional<std::error_code> connected = runWithin(core->io, left, connect, abandon);
    if (!connected) return fail(failure + "timed out");
    if (*connected) return fail(failure + connected->message());
    tcp.set_option(asio::ip::tcp::no_delay(true), ec);
    const int family = tcp.local_endpoint(ec).protocol().family();
    Socket socket(core->io, asio::generic::stream_protocol(family, IPPROTO_TCP), tcp.release());
    return startClient(core, std::move(socket), tls);
}

Result<std::unique_ptr<Client>> Dial(const std::string& address, const TlsSettings& tls) {
    if (address.empty()) return DialUnix(kDefaultSocket, tls);
    if (address.front() == '/') return DialUnix(address, tls);
    return DialTCP(address, tls);
}

Result<std::unique_ptr<Client>> Dial(const std::string& address, CertificateCallback certificate) {
    return Dial(address, TlsSettings{std::move(certificate), {}});
}

}  // namespace orvik::zun
