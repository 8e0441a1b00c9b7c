#pragma once
// One live TLS connection to the daemon: numbered requests, replies routed
// back to the queue of whoever sent the request, daemon requests passed to a
// running authentication, and failures reported on a public queue.
//
// The client has no thread of its own. A caller that waits on one of its
// queues (a reply queue, the failure queue, the authentication's wait) runs
// the connection's reading, routing and writing itself until what it waits
// for has arrived; one thread at a time does so, so the TLS session is never
// used from two threads at once. A request thus costs one write and one read
// on the caller's thread, with no hand-over between threads.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.h"
#include "base/result.h"
#include "net/zun/address.h"
#include "net/zun/auth.h"
#include "net/zun/certificate.h"
#include "net/zun/message.h"
#include "net/zun/tls_session.h"
#include "plist/value.h"

namespace orvik::zun {

// Frames announcing more than this are refused as "frame too large": the
// daemon's replies are small, and the bound keeps a broken or hostile peer
// from making the reader hold unbounded memory.
inline constexpr std::uint64_t kMaxFrameSize = 256ull * 1024 * 1024;

// Daemon requests held for a running authentication while it waits (at a
// prompt, say): past either bound nothing more is read from the connection
// until some are taken. A conversation needs one at a time.
inline constexpr std::size_t kHeldRequests = 8;
inline constexpr std::size_t kHeldRequestBytes = 1024 * 1024;

// The buffer of frames sent is kept for the next one up to this size: a
// large request does not leave its room held for the rest of the run.
inline constexpr std::size_t kKeptFrameBytes = 64 * 1024;

// How long a dial (a TCP name lookup and connect, or a Unix connect) and then
// the handshake may each take before Dial gives up.
inline constexpr std::chrono::seconds kDialLimit{10};
inline constexpr std::chrono::seconds kHandshakeLimit{10};

// How long Auth waits for the daemon's next message before giving up: the
// same bound as a reply to an ordinary request, so that a daemon that stops
// answering mid-conversation cannot hang a script. Time the user spends
// typing at a prompt is not counted (it passes inside Next).
inline constexpr std::chrono::seconds kAuthWaitLimit{5};

using MessageQueue = Channel<Message>;
using FailureQueue = Channel<orvik::Error>;

class ClientCore;
class Client;

// A client on a session whose handshake is done.
Result<std::unique_ptr<Client>> NewClientOnSession(std::unique_ptr<TlsSession> session);

class Client {
public:
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends {"request": name} plus "parameters" when given (even when empty).
    Result<void> Send(const std::string& name, const std::optional<plist::Document>& parameters,
                      const std::shared_ptr<MessageQueue>& reply);

    // Numbers the message (1 for the first on this client), registers the
    // reply queue when given, and hands the frame to the writer. Returns the
    // message as sent.
    Result<Message> SendMessage(Message message, const std::shared_ptr<MessageQueue>& reply);

    // Drives the authenticator until it reports completion; it is not kept
    // beyond the call.
    Result<void> Auth(zun::Auth& authenticator);

    bool Authenticated() const { return authenticated_; }

    // A reply queue that Auth-like callers can wait on together with the
    // client's own queues (they share one notifier).
    std::shared_ptr<MessageQueue> NewReplyQueue() const;

    // The public failure queue: the client's first failure stays on it until
    // taken, so a waiter that was busy when the connection failed still sees it.
    std::shared_ptr<FailureQueue> Error;

private:
    friend Result<std::unique_ptr<Client>> NewClientOnSession(std::unique_ptr<TlsSession>);
    explicit Client(std::shared_ptr<ClientCore> core);

    void error(const orvik::Error& failure);
    // Numbers a message, registers the reply queue when given, encodes the
    // frame and hands it to the writer; the number given.
    Result<std::int64_t> sendFrame(const plist::Value* contents, bool isReply,
                                   const std::shared_ptr<MessageQueue>& reply);

    std::shared_ptr<ClientCore> core_;
    std::mutex sendMutex_;
    std::int64_t sendID_ = 0;
    // Under sendMutex_: the encoder and the buffer of the frame being sent,
    // kept with their room so that a request allocates nothing for them.
    plist::BinaryEncoder encoder_;
    std::string frame_;
    bool authenticated_ = false;
};

// Connects to the daemon at `address` and puts TLS on the connection.
Result<std::unique_ptr<Client>> Dial(const Address& address, const TlsSettings& tls);
// The address in its text form, as Address::Parse reads it.
Result<std::unique_ptr<Client>> Dial(std::string_view address, const TlsSettings& tls);

// Puts TLS on an already connected stream socket (the descriptor is taken
// over: closed on failure too) and starts the client.
Result<std::unique_ptr<Client>> NewClient(UniqueFd connectedSocket, const TlsSettings& tls);

}  // namespace orvik::zun
