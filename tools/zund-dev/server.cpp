/*
 * Runs a TLS server on a Unix socket, a TCP port or both, and answers framed property-list
 * requests. Starting it builds the shared state (TLS context, listening sockets, wake pipe) and
 * hands it to one accepting thread, which gives each connection a worker thread of its own. A
 * worker does the handshake and then runs a session that reads, logs and answers one message
 * before it reads the next, so requests on a connection are handled in order. Login progress
 * belongs to the session, while the log, the connection list and the scheduling model are shared
 * by all sessions. Stopping ends the accepting thread before the workers, and the shared state is
 * released last.
 */
#include "zund-dev/server.h"
#include "zund-dev/model.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/ascii.h"
#include "cert/openssl_util.h"
#include "net/zun/message.h"
#include "plist/plist.h"

namespace zund_dev {

using orvik::fail;
using orvik::Result;
using orvik::plist::Array;
using orvik::plist::Builder;
using orvik::plist::Dictionary;
using orvik::plist::Document;
using orvik::plist::Value;
using orvik::zun::Message;

namespace {

// Frames beyond this are refused; the daemon's peers send small requests.
constexpr std::uint64_t kMaxFrame = 16u * 1024 * 1024;
// Requests sent by the daemon itself count up from here, separately on each connection: the first
// carries 1000, the second 1001. Replies repeat the client's ID and do not use this counter.
constexpr std::int64_t kFirstDaemonId = 1000;

// Reports the oldest entry of the calling thread's OpenSSL error queue and then empties the queue,
// so a later failure on the same thread does not report a stale cause. With an empty queue the
// text is "unknown".
std::string opensslError(const char* what) {
    unsigned long code = ERR_get_error();
    char text[256] = "unknown";
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return std::string(what) + ": " + text;
}

// Zero and positive numbers are stored as unsigned and only negative ones as signed, so 1000 is
// encoded as unsigned and -500 as signed.
Value integer(std::int64_t v) {
    if (v < 0) return Value(v);
    return Value(static_cast<std::uint64_t>(v));
}

// A reply that carries a status only. Zero is success; the refusals are -401 for no request name,
// -402 for an unknown request, -404 for missing contents, -405 for an unknown or missing token and
// -500 for a login that is needed or failed.
Document status(std::int64_t code) { return Dictionary{{"status", integer(code)}}; }

// A successful reply with its response.
Document answered(const Value& response) { return Dictionary{{"status", integer(0)}, {"response", response}}; }

// An absent dictionary, a missing key and a value of another type all give nothing, so lookups can
// be chained without checks in between.
std::optional<Dictionary> dictionaryAt(const std::optional<Dictionary>& d, const char* key) {
    if (!d) return std::nullopt;
    const auto found = d->find(key);
    return found ? found->get<Dictionary>() : std::nullopt;
}

// Fails softly in the same way as dictionaryAt. The result is a view that owns no text, so it must
// not be kept beyond the message it came from.
std::optional<std::string_view> textAt(const std::optional<Dictionary>& d, const char* key) {
    if (!d) return std::nullopt;
    const auto found = d->find(key);
    return found ? found->get<std::string_view>() : std::nullopt;
}

// Installs a fresh P-256 key and a certificate signed with it in the context, and puts the
// certificate alone, without the key, into `pem`. On failure `pem` is left as it was.
Result<void> selfSign(SSL_CTX* ctx, std::string& pem) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) return fail(opensslError("key generation"));
    X509* cert = X509_new();
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(cert, 2);
    // The mask keeps the clock value within 31 bits, so the serial is never negative. Two
    // certificates made in the same second share a serial.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::time(nullptr) & 0x7fffffff));
    // Validity begins an hour in the past so that a client whose clock runs slightly behind still
    // accepts it; it ends 30 days, or 2,592,000 seconds, from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zund-dev"), -1, -1, 0);
    // The name is copied here, so its entry has to be added first. An issuer equal to the subject
    // is what marks the certificate as self-signed.
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    bool ok = X509_sign(cert, key, EVP_sha256()) > 0 && SSL_CTX_use_certificate(ctx, cert) == 1 &&
              SSL_CTX_use_PrivateKey(ctx, key) == 1;
    if (ok) {
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, cert);
        char* data = nullptr;
        // The bytes still belong to the memory BIO, so they are copied into `pem` before it is
        // freed.
        long size = BIO_get_mem_data(out, &data);
        pem.assign(data, static_cast<std::size_t>(size));
        BIO_free(out);
    }
    // The context holds its own references to the certificate and the key; these calls drop only
    // the local ones.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) return fail(opensslError("self-signed certificate"));
    return {};
}

// The certificate goes in first, because OpenSSL checks a private key against the certificate
// already loaded and so reports a pair that does not match at the key step.
Result<void> loadPair(SSL_CTX* ctx, const Config& config, std::string& pem) {
    if (SSL_CTX_use_certificate_chain_file(ctx, config.certFile.c_str()) != 1) {
        return fail(opensslError(("certificate " + config.certFile).c_str()));
    }
    // Without a separate key file, the certificate file is expected to hold both PEM blocks.
    const std::string& keyFile = config.keyFile.empty() ? config.certFile : config.keyFile;
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        return fail(opensslError(("key " + keyFile).c_str()));
    }
    std::ifstream in(config.certFile);
    pem.assign(std::istreambuf_iterator<char>(in), {});
    return {};
}

// Returning 1 overrides the result of the chain check, so the handshake goes on with whatever
// certificate the client presents, self-signed ones included.
int acceptAnyCertificate(int, X509_STORE_CTX*) { return 1; }

Result<int> listenUnix(const std::string& path) {
    sockaddr_un address{};
    // A path exactly as long as the field is refused too, because the terminating zero needs a
    // place.
    if (path.size() >= sizeof address.sun_path) return fail("socket path too long: " + path);
    // A directory that cannot be created is not reported here; bind then fails and its message is
    // returned. The old socket file is removed because bind refuses a path that already exists.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket: " + std::string(std::strerror(errno)));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        // The message is built before the close, which could change errno.
        std::string text = "listen unix " + path + ": " + std::strerror(errno);
        ::close(fd);
        return fail(text);
    }
    return fd;
}

// Splits at the last colon, so IPv6 addresses work: "[::1]:8080" gives the host "[::1]", then
// "::1" without its brackets, and the service "8080". The port really bound is returned through
// `port`.
Result<int> listenTcp(const std::string& hostPort, int& port) {
    auto colon = hostPort.rfind(':');
    if (colon == std::string::npos) return fail("tcp address needs host:port: " + hostPort);
    std::string host = hostPort.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const std::string service = hostPort.substr(colon + 1);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // Together with a null host this selects the wildcard address, so ":8080" listens on all
    // interfaces.
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        return fail("listen tcp " + hostPort + ": " + gai_strerror(rc));
    }
    // Only the first address that the lookup returns is used, even when a name resolves to
    // several.
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    // Address reuse lets a restarted daemon bind its port again while connections of the previous
    // run are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool ok = fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 16) == 0;
    ::freeaddrinfo(found);
    if (!ok) {
        std::string text = "listen tcp " + hostPort + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return fail(text);
    }
    // Asks the socket for its address instead of trusting the configured text: with port 0 the
    // kernel picks a free port, and only this call reveals it.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return fd;
}

}  // namespace

// All that a running daemon shares between its threads. The threads hold plain pointers to it, so
// each of them must be joined before it is released.
struct Server::State {
    Config config;
    orvik::cert::SslCtxPtr ctx;
    std::vector<int> listeners;
    // acceptLoop polls the read end, [0], next to the listeners; stop() writes to [1] to end its
    // wait.
    int wake[2] = {-1, -1};
    std::thread acceptor;
    std::mutex mutex;  // guards the two lists below and the log file
    std::vector<int> connections;
    // A finished thread stays in this list until stop() joins it.
    std::vector<std::thread> workers;
    std::ofstream log;
    // Atomic because sessions add to it while floodBytesSent() reads it without taking the mutex.
    std::atomic<std::uint64_t> floodSent{0};
    Model model;  // shared by all connections

    // Takes the mutex itself, so it must not be called with the mutex held. Encoding is done
    // before locking; only the write is serialized, which keeps lines from different connections
    // whole.
    void record(const Dictionary& entry) {
        auto json = orvik::plist::encodeJson(entry);
        std::string line = json ? *json : std::string("{\"event\":\"unencodable\"}");
        // JSON does not allow raw newlines or tabs inside strings, so what goes here is layout
        // between tokens, and each entry ends up on one line.
        std::erase_if(line, [](char c) { return c == '\n' || c == '\t'; });
        std::lock_guard lock(mutex);
        if (log.is_open()) log << line << '\n' << std::flush;
    }

    void serve(int fd, std::string transport);
    void acceptLoop();
};

namespace {

// One TLS connection: reads frames, answers them, and holds the login state.
class Session {
public:
    Session(Server::State& state, SSL* ssl) : state_(state), ssl_(ssl) {}

    // Ends when no complete, valid frame can be read or when handle() returns false. A refused
    // request does not end it: the client gets a negative status and may go on.
    void run() {
        for (;;) {
            auto message = readFrame();
            if (!message) return;
            const Value id(message->ID), reply(message->Reply);
            if (message->Contents) {
                state_.record({{"event", "message"}, {"id", id}, {"reply", reply}, {"contents", *message->Contents}});
            } else {
                state_.record({{"event", "message"}, {"id", id}, {"reply", reply}});
            }
            if (message->Reply) continue;  // the client answers nothing; ignored
            if (!handle(*message)) return;
        }
    }

private:
    // SSL_read may return less than was asked, since it delivers at most one TLS record at a time,
    // so this loops until the buffer is full. A size of zero succeeds at once, which is the case
    // of a frame without a body.
    bool readExactly(char* data, std::size_t size) {
        while (size > 0) {
            int got = SSL_read(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
            if (got <= 0) {
                // Bytes that are not TLS records (a client writing around its
                // TLS session) end the session with a library failure; a
                // plain end of the connection does not.
                if (SSL_get_error(ssl_, got) == SSL_ERROR_SSL) readFailure_ = opensslError("read");
                return false;
            }
            data += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Reads the header first to learn the total length, which includes the header, then grows the
    // buffer and reads the rest behind the header bytes. A bad frame is logged and ends the
    // session, because the start of the next frame can no longer be found.
    std::optional<Message> readFrame() {
        std::string frame(orvik::zun::kHeaderSize, '\0');
        if (!readExactly(frame.data(), frame.size())) return std::nullopt;
        auto total = orvik::zun::MessageSize(frame);
        // The lower bound matters as much as the upper one: a total smaller than the header would
        // make the subtraction below wrap round to a huge size.
        if (!total || static_cast<std::uint64_t>(*total) > kMaxFrame ||
            static_cast<std::uint64_t>(*total) < orvik::zun::kHeaderSize) {
            state_.record({{"event", Value("bad frame length")}});
            return std::nullopt;
        }
        frame.resize(static_cast<std::size_t>(*total));
        if (!readExactly(frame.data() + orvik::zun::kHeaderSize, frame.size() - orvik::zun::kHeaderSize)) {
            return std::nullopt;
        }
        auto message = orvik::zun::NewMessageBytes(frame);
        if (!message) {
            state_.record({{"event", Value("bad frame")}, {"failure", Value(message.error().message)}});
            return std::nullopt;
        }
        return *message;
    }

    // On a blocking socket without partial writes, SSL_write returns only once all bytes are
    // written or the write has failed, so no loop is needed.
    bool writeRaw(const std::string& bytes) {
        return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }

    // A message that cannot be encoded counts as a failed write and ends the session in the same
    // way.
    bool send(const Message& message) {
        auto frame = message.Bytes();
        return frame && writeRaw(*frame);
    }

    bool reply(std::int64_t id, Document contents) { return send(Message{id, std::move(contents), true}); }

    bool request(Document contents) { return send(Message{nextId_++, std::move(contents), false}); }

    bool converse(const Array& items) {
        return request(Dictionary{{"request", "authenticator.converse"}, {"parameters", Dictionary{{"items", items}}}});
    }

    // Daemon requests nobody asked for, while the client sits at the prompts.
    bool flood() {
        const std::vector<std::uint8_t> blob(1024 * 1024, 0x5a);
        for (int i = 0; i < state_.config.floodDuringLogin; ++i) {
            auto frame = Message{nextId_++,
                                 Dictionary{{"request", "test.flood"},
                                            {"parameters", Dictionary{{"blob", orvik::plist::Data(blob)}}}},
                                 false}
                             .Bytes();
            if (!frame || !writeRaw(*frame)) return false;
            // Counts whole frames, after they are written, so each adds slightly more than the 1
            // MiB of its blob.
            state_.floodSent += frame->size();
        }
        return true;
    }

    // The echo setting has three states: -1 leaves the key out, 0 sends false and 1 sends true.
    // The default prompts thus become "login:" with echo true and "Password:" with echo false.
    Document promptItems() const {
        Builder b;
        std::vector<Value> items;
        for (const PromptItem& p : state_.config.prompts) {
            if (p.echo >= 0) {
                items.push_back(
                    b.dictionary({{"type", integer(p.type)}, {"message", p.message}, {"echo", p.echo == 1}}));
            } else {
                items.push_back(b.dictionary({{"type", integer(p.type)}, {"message", p.message}}));
            }
        }
        return b.finish(b.array(items));
    }

    // Accepted when the answers hold the user name for a login prompt and the
    // password for a password prompt, in whatever positions.
    bool answersAccepted(const std::optional<Dictionary>& parameters) const {
        std::vector<std::string> answers;
        if (parameters) {
            if (const auto found = parameters->find("items")) {
                if (const auto items = found->get<Array>()) {
                    for (const Value item : *items) {
                        if (const auto text = textAt(item.get<Dictionary>(), "message")) answers.emplace_back(*text);
                    }
                }
            }
        }
        // Position is ignored: with the default configuration the answers "secret", "user" pass
        // just as "user", "secret" do.
        auto has = [&](const std::string& wanted) {
            return std::find(answers.begin(), answers.end(), wanted) != answers.end();
        };
        for (const PromptItem& p : state_.config.prompts) {
            // Information and error items expect no answer. A prompt whose text matches neither
            // test below accepts any answer.
            if (p.type != 1) continue;
            const std::string text = orvik::ascii::lowered(p.message);
            // The user name test comes first, so a prompt such as "Login password:" is checked
            // against the user name and not the password.
            if (text.find("username") != std::string::npos || text.find("login") != std::string::npos) {
                if (!has(state_.config.user)) return false;
            } else if (text.find("password") != std::string::npos) {
                if (!has(state_.config.password)) return false;
            }
        }
        return true;
    }

    // Returns false only to end the session, after a failed write or for "test.close"; a refusal
    // that was sent still returns true.
    bool handle(const Message& message) {
        std::optional<Dictionary> contents;
        if (message.Contents) contents = message.Contents->get<Dictionary>();
        const auto name = textAt(contents, "request");
        if (!name) return reply(message.ID, status(-401));
        const auto parameters = dictionaryAt(contents, "parameters");
        const std::int64_t id = message.ID;

        if (*name == "authenticator.methods") {
            const std::vector<Value> methods(state_.config.methods.begin(), state_.config.methods.end());
            return reply(id, answered(Array(methods)));
        }
        if (*name == "authenticator.authenticate") {
            const auto token = textAt(parameters, "token");
            // The order is what the client sees: the acknowledgement, then the prompts, then any
            // flood. The first failed write skips the rest. The session is not logged in until the
            // answers have been judged.
            if (token && *token == "PAM")
                return reply(id, status(0)) && converse(*promptItems().get<Array>()) && flood();
            if (token && *token == "certificate") {
                // Succeeds only if the handshake brought a client certificate, which the daemon
                // requests only when askClientCertificate is set.
                if (!peerCertificate_) return reply(id, status(-500));
                authenticated_ = true;
                return reply(id, status(0));
            }
            return reply(id, status(-405));
        }
        if (*name == "authenticator.converse") {
            const bool accepted = answersAccepted(parameters);
            if (!reply(id, status(0))) return false;
            // With askAgain at 2, the first and second answers bring the prompts back and the
            // third is judged. The count is not reset, so after a failure the next answer is
            // judged at once. A negative value never gets past this point.
            if (state_.config.askAgain < 0 || askedAgain_ < state_.config.askAgain) {
                ++askedAgain_;
                return converse(*promptItems().get<Array>());
            }
            // The failure goes out as an item of type 3, an error, and the connection stays open,
            // so the client may send new answers.
            if (!accepted) {
                return converse(Array{Dictionary{{"type", integer(3)}, {"message", "Authentication failure"}}});
            }
            // An empty list of items tells the client that the conversation is over and the login
            // succeeded.
            authenticated_ = true;
            return converse(Array{});
        }

        // The authenticator requests are handled above this check, so they work before a login.
        // With authAll, even an unknown name gets -500 here and not -402.
        const bool needsLogin = state_.config.authAll || *name == "test.secret";
        if (needsLogin && (!authenticated_ || (state_.config.denyAfterAuth && *name == "test.secret"))) {
            return reply(id, status(-500));
        }

        if (*name == "build.version") return reply(id, answered("zund-dev 1.0"));
        if (*name == "echo") return reply(id, answered(parameters ? *parameters : Dictionary{}));
        if (*name == "test.secret") return reply(id, answered("classified"));
        if (*name == "test.reply") {
            // The sender chooses the entire contents of the reply, status included, so any reply
            // can be provoked.
            if (!parameters || !parameters->contains("contents")) return reply(id, status(-404));
            return reply(id, message.Contents->part(parameters->at("contents")));
        }
        if (name->starts_with("test.padded")) {
            // A reply carrying "bytes" bytes of padding beside a small
            // response (the text "ok", or "response" when given); with
            // "inside" true the padding is the response.
            std::uint64_t bytes = 0;
            // The number may come as unsigned or signed, so both are tried; a negative one becomes
            // 0.
            if (parameters && parameters->contains("bytes")) {
                if (const auto u = parameters->at("bytes").get<std::uint64_t>()) bytes = *u;
                if (const auto i = parameters->at("bytes").get<std::int64_t>())
                    bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(*i, 0));
            }
            // Capped at 200 MiB (200 shifted left by 20 is 209,715,200 bytes), so a request cannot
            // ask for unlimited memory.
            const std::vector<std::uint8_t> padding(std::min<std::uint64_t>(bytes, 200u << 20), 0x2e);
            const orvik::plist::Data paddingData(padding);
            const bool inside = parameters && parameters->at("inside").get<bool>().value_or(false);
            const Value response = inside                                           ? Value(paddingData)
                                   : parameters && parameters->contains("response") ? parameters->at("response")
                                                                                    : Value("ok");
            return reply(id, Dictionary{{"status", integer(0)}, {"response", response}, {"padding", paddingData}});
        }
        // Returning true without a reply keeps the session open while the client waits.
        if (*name == "test.noreply") return true;
        if (*name == "test.delay") {
            std::uint64_t ms = 0;
            if (parameters && parameters->contains("ms")) {
                if (const auto u = parameters->at("ms").get<std::uint64_t>()) ms = *u;
                if (const auto i = parameters->at("ms").get<std::int64_t>())
                    ms = static_cast<std::uint64_t>(std::max<std::int64_t>(*i, 0));
            }
            // Sleeps for at most a minute and holds up only this connection, since each has its
            // own thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(ms, 60000)));
            return reply(id, answered(integer(static_cast<std::int64_t>(ms))));
        }
        if (*name == "test.observe") {
            const auto variable = textAt(parameters, "variable");
            const std::string_view observed = variable ? *variable : std::string_view("scheduler.enabled");
            // Both daemon requests leave before the reply, so the client has to deal with them
            // while it still waits for its answer.
            return request(Dictionary{{"request", "observer.observe"},
                                      {"parameters", Dictionary{{"variable", observed}}}}) &&
                   request(Dictionary{{"request", "daemon.ping"}}) && reply(id, answered("observed"));
        }
        // The client's own ID gets no reply; all that arrives is a request whose contents are
        // plain text.
        if (*name == "test.malformed") return request(Value("not a dictionary"));
        if (*name == "test.stray") {
            // A reply nobody asked for, the real one, then the real one again.
            return reply(std::numeric_limits<std::int64_t>::max(), status(0)) && reply(id, answered("first")) &&
                   reply(id, answered("again"));
        }
        // The header string is given an explicit length because it contains zero bytes, the first
        // one included, where a plain C string would end.
        if (*name == "test.close") {
            // A header announcing 100 body bytes, then only 10 of them.
            std::string partial("\x00\x00\x07\xd5\x01\x00\x00\x00\x11\x00\x00\x00\x00\x00\x00\x00\x64", 17);
            partial += std::string(10, 'x');
            writeRaw(partial);
            return false;
        }
        // The model is asked last, so the names above take precedence and the login check has
        // already been applied. Nothing back means that the name is unknown there too.
        if (auto answer = state_.model.handle(*name, parameters)) return reply(id, std::move(*answer));
        return reply(id, status(-402));
    }

public:
    bool peerCertificate_ = false;
    std::string readFailure_;  // why the last read failed, when not a clean end

private:
    Server::State& state_;
    SSL* ssl_;
    // Login state lives and dies with the connection: a client that reconnects has to log in
    // again.
    bool authenticated_ = false;
    int askedAgain_ = 0;
    std::int64_t nextId_ = kFirstDaemonId;
};

}  // namespace

// Runs on the connection's worker thread and owns `fd`, which it closes at the end whether or not
// the handshake succeeded.
void Server::State::serve(int fd, std::string transport) {
    SSL* ssl = SSL_new(ctx.get());
    SSL_set_fd(ssl, fd);
    // The handshake is done here and not in acceptLoop, so a client that stalls in it does not
    // keep others from connecting.
    if (SSL_accept(ssl) == 1) {
        // This call hands out a reference of its own, hence the X509_free below.
        X509* peer = SSL_get1_peer_certificate(ssl);
        std::string subject;
        if (peer) {
            char text[256] = "";
            X509_NAME_oneline(X509_get_subject_name(peer), text, sizeof text);
            subject = text;
            X509_free(peer);
        }
        record({{"event", Value("connect")}, {"transport", Value(transport)}, {"clientCertificate", Value(subject)}});
        Session session(*this, ssl);
        // Whether a certificate was presented is judged by its subject text, which stays empty
        // when there was none.
        session.peerCertificate_ = !subject.empty();
        session.run();
        SSL_shutdown(ssl);
        if (session.readFailure_.empty()) {
            record({{"event", Value("disconnect")}});
        } else {
            record({{"event", Value("disconnect")}, {"failure", Value(session.readFailure_)}});
        }
    } else {
        const std::string failure = opensslError("accept");
        record({{"event", "handshake failed"}, {"failure", failure}});
    }
    SSL_free(ssl);
    // Locked only after the last record(), which takes the same mutex. The number leaves the list
    // before the close, with the lock held throughout, so stop() cannot shut down a descriptor
    // that the system has already given to something else.
    std::lock_guard lock(mutex);
    std::erase(connections, fd);
    ::close(fd);
}

void Server::State::acceptLoop() {
    std::vector<pollfd> fds;
    // The wake pipe has the first slot and is checked before the listeners, so a stop wins over
    // connections that are waiting.
    fds.push_back({wake[0], POLLIN, 0});
    for (int fd : listeners) fds.push_back({fd, POLLIN, 0});
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            // A signal interrupted the wait; that is no reason to stop accepting.
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // The family of the accepted socket's local address tells which kind of listener it
            // came through.
            sockaddr_storage local{};
            socklen_t length = sizeof local;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
            std::string transport = local.ss_family == AF_UNIX ? "unix" : "tcp";
            std::lock_guard lock(mutex);
            // Listed before its thread starts, so that serve() finds the number to remove even if
            // the connection ends at once.
            connections.push_back(fd);
            workers.emplace_back([this, fd, transport] { serve(fd, transport); });
        }
    }
}

Server::Server(Config config) : config_(std::move(config)) {}

// The counter goes with the state, so this is 0 before start() and again after stop().
std::uint64_t Server::floodBytesSent() const { return state_ ? state_->floodSent.load() : 0; }

Server::~Server() { stop(); }

Result<void> Server::start() {
    // Writing to a peer that has gone must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Everything is prepared in a local state that becomes state_ only at the very end, so after a
    // failed start stop() finds nothing to do.
    auto state = std::make_shared<State>();
    state->config = config_;
    state->ctx.reset(SSL_CTX_new(TLS_server_method()));
    if (!state->ctx) return fail(opensslError("tls context"));
    SSL_CTX_set_min_proto_version(state->ctx.get(), TLS1_2_VERSION);
    if (config_.maxVersion12) SSL_CTX_set_max_proto_version(state->ctx.get(), TLS1_2_VERSION);
    // A client ends the connection without a closing alert: that is a clean end.
    SSL_CTX_set_options(state->ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    auto loaded = config_.certFile.empty() ? selfSign(state->ctx.get(), certificatePem_)
                                           : loadPair(state->ctx.get(), config_, certificatePem_);
    if (!loaded) return loaded;
    // SSL_VERIFY_PEER alone requests a certificate without demanding one, so clients that have
    // none still connect.
    if (config_.askClientCertificate) SSL_CTX_set_verify(state->ctx.get(), SSL_VERIFY_PEER, acceptAnyCertificate);
    if (!config_.writeCert.empty()) {
        std::ofstream out(config_.writeCert, std::ios::binary | std::ios::trunc);
        out << certificatePem_;
        if (!out) return fail("cannot write " + config_.writeCert);
    }
    if (!config_.logFile.empty()) {
        // Append mode keeps the entries of earlier runs.
        state->log.open(config_.logFile, std::ios::app);
        if (!state->log) return fail("cannot open log " + config_.logFile);
    }
    if (!config_.unixPath.empty()) {
        auto fd = listenUnix(config_.unixPath);
        if (!fd) return fail(fd.error());
        state->listeners.push_back(*fd);
    }
    if (!config_.tcp.empty()) {
        auto fd = listenTcp(config_.tcp, tcpPort_);
        if (!fd) {
            for (int l : state->listeners) ::close(l);
            return fail(fd.error());
        }
        state->listeners.push_back(*fd);
    }
    if (state->listeners.empty()) return fail("nothing to listen on: give a Unix socket path or a TCP address");
    if (::pipe2(state->wake, O_CLOEXEC) != 0) return fail("pipe: " + std::string(std::strerror(errno)));
    // The thread gets a plain pointer. The move below transfers ownership without moving the
    // object, and stop() joins the thread before letting go of it.
    state->acceptor = std::thread([s = state.get()] { s->acceptLoop(); });
    state_ = std::move(state);
    return {};
}

void Server::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (!state_) return;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(state_->wake[1], &byte, 1);
    // Once this thread has ended, no connection or worker can be added, so the lists taken below
    // are complete.
    state_->acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(state_->mutex);
        // Shutting down, not closing, makes a worker blocked in a read return; the worker then
        // closes the descriptor itself.
        for (int fd : state_->connections) ::shutdown(fd, SHUT_RDWR);
        workers.swap(state_->workers);
    }
    // Joined without the lock, because the ending workers need it to log and to remove their
    // connection; holding it here would deadlock.
    for (auto& worker : workers) worker.join();
    // The listeners and the pipe can be closed only now that no thread polls them.
    for (int fd : state_->listeners) ::close(fd);
    ::close(state_->wake[0]);
    ::close(state_->wake[1]);
    if (!config_.unixPath.empty()) ::unlink(config_.unixPath.c_str());
    state_.reset();
}

}  // namespace zund_dev
