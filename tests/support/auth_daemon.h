#pragma once
// A scripted daemon for tests: the TLS server end of a socket pair, run on its
// own thread, that reads and writes protocol frames. The client end becomes a
// real Client through NewClient. Or, for the built program, the same on one
// connection accepted on a TCP port of 127.0.0.1 (OnLoopback).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "net/zun/client.h"
#include "net/zun/message.h"

namespace orvik::zun::testing {

class AuthDaemon {
public:
    using Script = std::function<void(AuthDaemon&)>;

    // `askForCertificate`: request a client certificate during the handshake.
    explicit AuthDaemon(Script script, bool askForCertificate = false) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            ADD_FAILURE() << "socketpair";
            return;
        }
        serverFd_ = pair[0];
        clientFd_ = pair[1];
        setUp(askForCertificate);
        thread_ = std::thread([this, script = std::move(script)] { serve(script); });
    }

    struct OnLoopback {};
    // Listens on 127.0.0.1 (port()); the script runs on the first connection.
    AuthDaemon(OnLoopback, Script script) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listenFd_, 4) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "listen on 127.0.0.1";
            return;
        }
        port_ = ntohs(address.sin_port);
        setUp(false);
        thread_ = std::thread([this, script = std::move(script)] {
            pollfd waiting{listenFd_, POLLIN, 0};
            if (::poll(&waiting, 1, 15000) != 1) return;
            serverFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (serverFd_ < 0) return;
            serve(script);
        });
    }

    int port() const { return port_; }

private:
    void serve(const Script& script) {
        // A stuck test fails instead of hanging.
        timeval limit{15, 0};
        ::setsockopt(serverFd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, serverFd_);
        if (SSL_accept(ssl_) != 1) return;
        script(*this);
    }

    void setUp(bool askForCertificate) {
        // OpenSSL writes with plain write(): a client that has already gone
        // must not kill the test process.
        std::signal(SIGPIPE, SIG_IGN);

        context_ = SSL_CTX_new(TLS_server_method());
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zund test"), -1,
                                   -1, 0);
        X509_set_issuer_name(certificate, name);
        X509_sign(certificate, key, EVP_sha256());
        SSL_CTX_use_certificate(context_, certificate);
        SSL_CTX_use_PrivateKey(context_, key);
        X509_free(certificate);
        EVP_PKEY_free(key);
        if (askForCertificate) {
            SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
        }
    }

public:
    ~AuthDaemon() {
        join();
        if (ssl_) SSL_free(ssl_);
        if (context_) SSL_CTX_free(context_);
        if (serverFd_ >= 0) ::close(serverFd_);
        if (clientFd_ >= 0) ::close(clientFd_);
        if (listenFd_ >= 0) ::close(listenFd_);
    }

    // Waits until the script has run (the connection must end first if the
    // script waits for more input).
    void join() {
        if (thread_.joinable()) thread_.join();
    }

    // The client end, handed over once (NewClient takes the descriptor).
    UniqueFd takeClientSocket() {
        const int fd = clientFd_;
        clientFd_ = -1;
        return UniqueFd(fd);
    }

    std::unique_ptr<Client> connect(CertificateCallback certificate = {}) {
        auto client = NewClient(takeClientSocket(), TlsSettings{std::move(certificate), {}});
        if (!client) {
            ADD_FAILURE() << client.error().message;
            return nullptr;
        }
        return std::move(*client);
    }

    // The next message from the client; absent when the connection ends.
    std::optional<Message> receive() {
        std::string frame(kHeaderSize, '\0');
        if (!readExactly(frame.data(), frame.size())) return std::nullopt;
        auto total = MessageSize(frame);
        if (!total) return std::nullopt;
        const std::size_t have = frame.size();
        frame.resize(static_cast<std::size_t>(*total));
        if (!readExactly(frame.data() + have, frame.size() - have)) return std::nullopt;
        auto message = NewMessageBytes(frame);
        if (!message) return std::nullopt;
        return std::move(*message);
    }

    void send(const Message& message) {
        auto frame = message.Bytes();
        ASSERT_TRUE(frame.has_value());
        sendBytes(*frame);
    }

    // Any bytes, frame or not.
    void sendBytes(std::string_view bytes) {
        ASSERT_EQ(SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }

    // Bytes as they are, frame or not.
    void sendBytes(const std::string& bytes) {
        ASSERT_EQ(SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }

    // The same for a peer that may hang up while they go: whether they went.
    bool trySendBytes(std::string_view bytes) {
        return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }

    void reply(const Message& to, const plist::Document& contents) { send(Message{to.ID, contents, true}); }
    void reply(const Message& to, const plist::Dictionary& contents) { reply(to, plist::Document(contents)); }

    // A request of the daemon's own.
    void request(const plist::Document& contents) { send(Message{++ownID_, contents, false}); }
    void request(const plist::Dictionary& contents) { request(plist::Document(contents)); }

    // Ends the connection the way a crashing daemon would.
    void hangUp() { ::shutdown(serverFd_, SHUT_RDWR); }

    // The certificate the client presented, if any.
    bool clientPresentedCertificate() const { return SSL_get0_peer_certificate(ssl_) != nullptr; }

private:
    bool readExactly(char* out, std::size_t size) {
        while (size > 0) {
            const int n = SSL_read(ssl_, out, static_cast<int>(size));
            if (n <= 0) return false;
            out += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int serverFd_ = -1;
    int clientFd_ = -1;
    int listenFd_ = -1;
    int port_ = 0;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    std::int64_t ownID_ = 100;
    std::thread thread_;
};

// Shorthands for message contents.
// A view into the message, which must outlive it.
inline plist::Dictionary contentsOf(const Message& message) {
    if (!message.Contents) return plist::Dictionary();
    return message.Contents->get<plist::Dictionary>().value_or(plist::Dictionary());
}

inline std::string requestOf(const Message& message) {
    const auto name = contentsOf(message).at("request").get<std::string_view>();
    return name ? std::string(*name) : std::string();
}

inline plist::Document converseRequest(const plist::Array& items) {
    return plist::Dictionary{{"request", "authenticator.converse"},
                             {"parameters", plist::Dictionary{{"items", items}}}};
}

inline plist::Document item(std::int64_t type, const std::string& message) {
    return plist::Dictionary{{"type", type}, {"message", message}};
}

}  // namespace orvik::zun::testing
