#include "net/zun/client.h"

#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "base/memory_guard.h"
#include "net/zun/dial.h"
#include "net/zun/secret.h"
#include "net/zun/tls_session.h"

namespace orvik::zun {

// The connection and everything its reading, routing and writing touch.
class ClientCore {
public:
    explicit ClientCore(std::unique_ptr<TlsSession> session) : session(std::move(session)) {}

    std::shared_ptr<Notifier> notifier = std::make_shared<Notifier>();
    std::shared_ptr<FailureQueue> failures = std::make_shared<FailureQueue>(notifier);
    std::shared_ptr<MessageQueue> requests = std::make_shared<MessageQueue>(notifier);

    // The reply queues of requests not yet answered, by number, in the
    // order of their numbers (as they are sent). Kept in one vector whose
    // room stays: a request and its reply allocate nothing here.
    using Waiting = std::pair<std::int64_t, std::shared_ptr<MessageQueue>>;
    std::mutex replyMutex;
    std::vector<Waiting> replies;
    // Where the number `id` is, or would go. Under replyMutex.
    std::vector<Waiting>::iterator replyAt(std::int64_t id) {
        return std::lower_bound(replies.begin(), replies.end(), id,
                                [](const Waiting& waiting, std::int64_t key) { return waiting.first < key; });
    }

    std::atomic<bool> authRunning{false};
    std::atomic<bool> closed{false};

    // Daemon requests held for a running authentication. Past kHeldRequests
    // or kHeldRequestBytes nothing more is read until some are taken, so a
    // daemon that floods is held back by the connection itself. Guarded by
    // the notifier's mutex, like the queue.
    std::deque<std::size_t> heldSizes;
    std::size_t heldBytes = 0;

    // The members below and the session are used only with the I/O turn
    // (see base/channel.h).
    std::unique_ptr<TlsSession> session;
    std::deque<std::string> outgoing;  // frames to write, the first maybe in part
    std::size_t outgoingWritten = 0;   // of the first
    std::string frame;                 // the frame being read, as far as it came
    std::uint64_t frameTotal = 0;      // its length once the header is in; 0 before

    bool pump(Clock::time_point deadline);
    // Takes the bytes: written, or queued, and in either case `bytes` is
    // left empty (its room kept when written at once).
    void write(std::string& bytes);
    void fail(const Error& failure);
    void close();

    bool heldFull();
    std::optional<Message> takeHeldLocked();
    void dropHeld();

private:
    bool pumpOnce(Clock::time_point deadline);
    bool flush();
    int readFrame(std::optional<Clock::time_point> waitUntil = std::nullopt);
    void route(Message message, std::size_t frameSize);
    void routeReply(Message message);
    void routeRequest(Message message, std::size_t frameSize);
};

namespace {

// Requests of the daemon carry their name under "request".
std::optional<std::string_view> requestName(const Message& message) {
    if (!message.Contents) return std::nullopt;
    const auto contents = message.Contents->get<plist::Dictionary>();
    if (!contents) return std::nullopt;
    const auto name = contents->find("request");
    if (!name) return std::nullopt;
    return name->get<std::string_view>();
}

bool validObservation(const Message& message) {
    const auto contents = message.Contents->get<plist::Dictionary>();
    const auto found = contents->find("parameters");
    if (!found) return false;
    const auto parameters = found->get<plist::Dictionary>();
    if (!parameters) return false;
    const auto variable = parameters->find("variable");
    return variable && variable->is<std::string_view>();
}

// Frames are read in pieces of at most this much: memory grows only with
// what has actually arrived.
constexpr std::size_t kReadPiece = 64 * 1024;
constexpr std::size_t kFrameStart = 512;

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
    std::lock_guard lock(notifier->mutex);
    while (takeHeldLocked()) {
    }
}

// One step of the connection's work on the calling thread, which has the I/O
// turn: what can be written goes out; then a frame is read and routed if
// one is there, else the socket is waited for (until the deadline) and read
// once it is ready. With nothing left to write, the read itself waits: a
// reply then costs one receive, where a poll and a receive would be two.
// False when nothing can go on any more: the connection is closed, or it
// may not be read and has nothing to write.
bool ClientCore::pump(Clock::time_point deadline) {
    // The top of the connection's I/O: an allocation that fails anywhere in
    // reading, decoding and routing a frame fails the connection, as any
    // other failure of it does.
    Result<bool> ran = guardMemory([&]() -> Result<bool> { return pumpOnce(deadline); });
    if (!ran) {
        fail(ran.error());
        return false;
    }
    return *ran;
}

bool ClientCore::pumpOnce(Clock::time_point deadline) {
    bool waited = false;
    for (;;) {
        if (closed) return false;
        if (!flush()) return true;
        const bool reading = !heldFull();
        // Before the socket has said it is readable, a read would only find
        // it empty; data inside the session needs no socket.
        if (reading && (waited || session->hasBuffered()) && readFrame() != 0) return true;
        if (waited) return true;
        if (reading && outgoing.empty() && session->waitsInReads()) {
            readFrame(deadline);
            return true;
        }
        short events = 0;
        if (!outgoing.empty()) events |= session->writeWaitsFor();
        if (reading) events |= session->readWaitsFor();
        if (events == 0) return false;
        if (!session->wait(events, deadline)) return true;
        waited = true;
    }
}

void ClientCore::write(std::string& bytes) {
    if (outgoing.empty()) {
        // Nothing waits before it: written at once, and queued only for
        // what the connection did not take.
        std::size_t written = 0;
        const TlsSession::Outcome outcome = session->write(bytes.data(), bytes.size(), written);
        if (outcome == TlsSession::Outcome::Done) {
            wipe(bytes);  // it may carry an answer typed at a prompt
            return;
        }
        if (outcome == TlsSession::Outcome::Failed) {
            wipe(bytes);
            fail(Error(session->failure()));
            return;
        }
        outgoingWritten = written;
    }
    outgoing.push_back(std::move(bytes));
    bytes.clear();
}

// Writes queued frames until the connection takes no more; false when it
// failed.
bool ClientCore::flush() {
    while (!outgoing.empty()) {
        std::string& first = outgoing.front();
        std::size_t written = 0;
        const TlsSession::Outcome outcome =
            session->write(first.data() + outgoingWritten, first.size() - outgoingWritten, written);
        outgoingWritten += written;
        if (outcome == TlsSession::Outcome::Blocked) return true;
        if (outcome == TlsSession::Outcome::Failed) {
            for (std::string& unsent : outgoing) wipe(unsent);
            outgoing.clear();
            outgoingWritten = 0;
            fail(Error(session->failure()));
            return false;
        }
        // A frame may carry an answer typed at a prompt.
        wipe(first);
        outgoing.pop_front();
        outgoingWritten = 0;
    }
    return true;
}

// Reads on in the frame being read: 1 when one was completed and routed, 0
// when the connection has no more for now (with `waitUntil`: none came by
// then), -1 when it failed (reported).
// Each frame is read in two steps of known length, the 17-byte header and
// then the rest, so nothing of the next frame is taken early.
int ClientCore::readFrame(std::optional<Clock::time_point> waitUntil) {
    for (;;) {
        const std::size_t have = frame.size();
        const std::size_t want = frameTotal == 0
                                     ? kHeaderSize - have
                                     : static_cast<std::size_t>(std::min<std::uint64_t>(frameTotal - have, kReadPiece));
        if (have + want > frame.capacity()) {
            // A frame begins with room for a usual reply; past that, it
            // doubles as a string grows by itself, but never beyond its
            // announced end: the message keeps the frame as it is. The peer
            // chooses the length (up to kMaxFrameSize): room that cannot be
            // had fails the connection.
            const std::size_t room = frameTotal == 0 ? kFrameStart
                                                     : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                           frameTotal, std::max(have + want, 2 * frame.capacity())));
            const Result<void> made = guardMemory([&]() -> Result<void> {
                frame.reserve(room);
                return {};
            });
            if (!made) {
                fail(frameTotal == 0 ? made.error()
                                     : Error("frame too large for memory: " + std::to_string(frameTotal) + " bytes"));
                return -1;
            }
        }
        frame.resize(have + want);
        std::size_t got = 0;
        const TlsSession::Outcome outcome = waitUntil ? session->readWaiting(frame.data() + have, want, got, *waitUntil)
                                                      : session->read(frame.data() + have, want, got);
        frame.resize(have + got);
        if (outcome == TlsSession::Outcome::Blocked) return 0;
        if (outcome == TlsSession::Outcome::Failed) {
            fail(Error(session->failure()));
            return -1;
        }
        if (frameTotal == 0 && frame.size() == kHeaderSize) {
            auto total = ReceivedFrameLength(frame);
            if (!total) {
                fail(total.error());
                return -1;
            }
            if (*total > kMaxFrameSize) {
                fail(Error("frame too large: " + std::to_string(*total) + " bytes"));
                return -1;
            }
            frameTotal = *total;
        }
        if (frameTotal != 0 && frame.size() == frameTotal) {
            const std::size_t size = frame.size();
            frameTotal = 0;
            // The message's contents keep the frame and view it in place.
            auto message = NewMessageBytes(std::exchange(frame, std::string()));
            if (!message) {
                fail(message.error());
                return -1;
            }
            route(std::move(*message), size);
            return 1;
        }
    }
}

void ClientCore::fail(const Error& failure) {
    failures->putFirst(failure);
    close();
}

void ClientCore::close() {
    if (closed.exchange(true)) return;
    session->close();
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
        auto it = replyAt(message.ID);
        if (it == replies.end() || it->first != message.ID) return;  // nobody asked for it: discarded
        queue = std::move(it->second);
        replies.erase(it);
    }
    // Never blocks: the queue keeps the reply until its requester takes it.
    queue->put(std::move(message));
}

void ClientCore::routeRequest(Message message, std::size_t frameSize) {
    const std::optional<std::string_view> name = requestName(message);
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

Client::Client(std::shared_ptr<ClientCore> core) : Error(core->failures), core_(std::move(core)) {
    std::lock_guard lock(core_->notifier->mutex);
    core_->notifier->pump = [core = core_.get()](Clock::time_point deadline) { return core->pump(deadline); };
}

Client::~Client() {
    IoTurn turn(*core_->notifier);
    core_->closed = true;
    core_->session->close();
    std::lock_guard lock(core_->notifier->mutex);
    core_->notifier->pump = nullptr;
}

std::shared_ptr<MessageQueue> Client::NewReplyQueue() const { return std::make_shared<MessageQueue>(core_->notifier); }

void Client::error(const orvik::Error& failure) {
    IoTurn turn(*core_->notifier);
    core_->fail(failure);
}

Result<void> Client::Send(const std::string& name, const std::optional<plist::Document>& parameters,
                          const std::shared_ptr<MessageQueue>& reply) {
    // Encoded before this returns: entries viewing the name and the
    // parameters will do, with nothing copied.
    const plist::Entry fields[] = {{"parameters", parameters ? plist::Value(*parameters) : plist::Value()},
                                   {"request", name}};
    const plist::Value record(
        plist::Dictionary::inOrder(parameters ? std::span(fields) : std::span(fields).subspan(1)));
    ORVIK_TRY_VOID(sendFrame(&record, false, reply));
    return {};
}

Result<Message> Client::SendMessage(Message message, const std::shared_ptr<MessageQueue>& reply) {
    ORVIK_TRY(auto sent, sendFrame(message.Contents ? &*message.Contents : nullptr, message.Reply, reply));
    message.ID = sent;
    return message;
}

Result<std::int64_t> Client::sendFrame(const plist::Value* contents, bool isReply,
                                       const std::shared_ptr<MessageQueue>& reply) {
    std::lock_guard sendLock(sendMutex_);
    if (core_->closed) return fail("connection closed");
    const std::int64_t id = ++sendID_;
    IoTurn turn(*core_->notifier);
    if (reply) {
        std::lock_guard replyLock(core_->replyMutex);
        const auto at = core_->replyAt(id);
        if (at != core_->replies.end() && at->first == id) {
            orvik::Error failure("duplicate sending message ID");
            core_->fail(failure);
            return fail(failure);
        }
        core_->replies.emplace(at, id, reply);
    }
    if (auto built = FrameBytes(id, isReply, contents, encoder_, frame_); !built) {
        wipe(frame_);
        if (reply) {
            std::lock_guard replyLock(core_->replyMutex);
            const auto at = core_->replyAt(id);
            if (at != core_->replies.end() && at->first == id) core_->replies.erase(at);
        }
        core_->fail(built.error());
        return fail(built.error());
    }
    // Written at once, as far as the connection takes it, on this thread;
    // the rest goes out while somebody waits. Frames leave in the order of
    // their numbers. A failure to write reaches the failure queue.
    core_->write(frame_);
    // The buffer is kept for the next frame unless a large one grew it.
    if (frame_.capacity() > kKeptFrameBytes) std::string().swap(frame_);
    return id;
}

Result<void> Client::Auth(zun::Auth& authenticator) {
    Logger noLogger;
    zun::Auth::Started started = authenticator.Start(*this, noLogger);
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
    ORVIK_TRY_VOID(send(std::move(*started.first), true));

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
            orvik::Error timeout{std::string(kDeadlineExceeded)};
            error(timeout);
            return fail(timeout);
        }
        if (failure) return fail(*failure);
        const bool fromDaemon = !reply;
        Message received = reply ? std::move(*reply) : std::move(*request);
        std::optional<Message> next = authenticator.Next(received);
        if (next) {
            // Answers to daemon requests that are themselves replies get no queue.
            const bool withQueue = !(fromDaemon && next->Reply);
            ORVIK_TRY_VOID(send(std::move(*next), withQueue));
        }
    }
}

Result<std::unique_ptr<Client>> NewClientOnSession(std::unique_ptr<TlsSession> session) {
    return std::unique_ptr<Client>(new Client(std::make_shared<ClientCore>(std::move(session))));
}

namespace {

Result<std::unique_ptr<Client>> startClient(Result<UniqueFd> connected, const TlsSettings& tls) {
    if (!connected) return fail(connected.error());
    ORVIK_TRY(auto session, TlsSession::Handshake(std::move(*connected), tls, Clock::now() + kHandshakeLimit));
    return NewClientOnSession(std::move(session));
}

}  // namespace

Result<std::unique_ptr<Client>> NewClient(UniqueFd connectedSocket, const TlsSettings& tls) {
    int domain = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(connectedSocket.get(), SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return fail("not a socket");
    return startClient(std::move(connectedSocket), tls);
}

Result<std::unique_ptr<Client>> Dial(const Address& address, const TlsSettings& tls) {
    if (address.kind() == Address::Kind::HostPort) {
        return startClient(ConnectTCP(address, Clock::now() + kDialLimit), tls);
    }
    return startClient(ConnectUnix(address.path(), Clock::now() + kDialLimit), tls);
}

Result<std::unique_ptr<Client>> Dial(std::string_view address, const TlsSettings& tls) {
    ORVIK_TRY(auto parsed, Address::Parse(address));
    return Dial(parsed, tls);
}

}  // namespace orvik::zun
