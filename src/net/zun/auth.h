#pragma once
// The authenticator interface: one way of holding the daemon's authentication
// conversation, driven by Client::Auth until it reports completion.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "net/zun/message.h"

namespace orvik::zun {

class Client;

// Diagnostic line sink; an empty function means "no logger".
using Logger = std::function<void(const std::string&)>;

// The completion queue: one slot for a failure; closed when the conversation
// is over. Only the thread running Client::Auth touches it.
class Completion {
public:
    void put(Error failure) {
        if (!failure_) failure_ = std::move(failure);
    }
    void close() { closed_ = true; }
    bool closed() const { return closed_; }
    const std::optional<Error>& failure() const { return failure_; }

private:
    std::optional<Error> failure_;
    bool closed_ = false;
};

class Auth {
public:
    virtual ~Auth() = default;

    struct Started {
        std::optional<Message> first;  // absent: nothing to do
        std::shared_ptr<Completion> complete;
    };
    virtual Started Start(Client& client, const Logger& log) = 0;

    // Called for every reply to the authenticator's own requests and every
    // request the daemon sends during the conversation.
    virtual std::optional<Message> Next(const Message& message) = 0;
};

}  // namespace orvik::zun
