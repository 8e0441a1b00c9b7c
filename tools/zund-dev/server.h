#pragma once
// A small stand-in for the scheduling daemon, for development and tests: TLS
// on a Unix socket and/or TCP, the frames and messages of the protocol, a few
// requests, and a login conversation whose prompts and accepted answers are
// set by the configuration.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace zund_dev {

struct PromptItem {
    std::int64_t type = 1;  // 1 prompt, 2 information, 3 error, others passed as given
    std::string message;
    int echo = -1;  // -1: no "echo" key; 0/1: false/true
};

struct Config {
    std::string unixPath;  // empty: no Unix socket
    std::string tcp;       // "host:port" ("127.0.0.1:0" picks a port); empty: no TCP
    std::string certFile;  // PEM certificate and key; empty: a new self-signed pair
    std::string keyFile;
    std::string writeCert;  // writes the certificate in use here (PEM)
    bool askClientCertificate = false;
    bool maxVersion12 = false;  // TLS 1.2 only (else 1.2 and 1.3)

    // Login conversation.
    std::vector<std::string> methods{"PAM"};
    std::string user = "user";
    std::string password = "secret";
    std::vector<PromptItem> prompts{{1, "login:", 1}, {1, "Password:", 0}};
    bool authAll = false;        // every request needs a login (else only "test.secret")
    bool denyAfterAuth = false;  // "test.secret" answers -500 even after a login
    // After the first prompts, this many daemon requests of 1 MiB each
    // ("test.flood"), sent as fast as the client takes them.
    int floodDuringLogin = 0;
    // After each answer, the prompts again this many times before the
    // answers are judged; negative: for ever.
    int askAgain = 0;

    std::string logFile;  // one JSON line per received message and event
};

class Server {
public:
    explicit Server(Config config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens and serves on a background thread, one thread per connection.
    orvik::Result<void> start();
    void stop();

    int tcpPort() const { return tcpPort_; }
    // Bytes of "test.flood" requests written so far, over all connections.
    std::uint64_t floodBytesSent() const;
    const std::string& certificatePem() const { return certificatePem_; }

    struct State;

private:
    Config config_;
    std::shared_ptr<State> state_;
    int tcpPort_ = 0;
    std::string certificatePem_;
};

}  // namespace zund_dev
