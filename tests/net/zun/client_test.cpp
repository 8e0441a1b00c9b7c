#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <openssl/err.h>

#include "cert/certificate.h"
#include "net/zun/client.h"
#include "net/zun/dial.h"
#include "net/zun/tls_session.h"
#include "support/auth_daemon.h"
#include "support/dev_daemon.h"

namespace orvik::zun {
namespace {

using plist::Dictionary;
using plist::Value;

// An upper bound added to Clock::now() to form the deadline for take(), not a pause.
constexpr auto kWait = std::chrono::seconds(5);

class ClientTest : public orvik::testing::DevDaemonTest {
protected:
    ClientTest() : DevDaemonTest("zun_client_") {}
    std::string tcpAddress() const { return "127.0.0.1:" + std::to_string(server->tcpPort()); }
    // Uses a fresh queue per call, so an earlier reply cannot be mistaken for this one. Leaving
    // out the parameters sends an empty dictionary; pass std::nullopt to send none. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value, so a timeout is
    // recorded and an empty Message comes back.
    static Message exchange(Client& client, const std::string& name,
                            std::optional<plist::Document> parameters = plist::Document(Dictionary{})) {
        auto replies = client.NewReplyQueue();
        EXPECT_TRUE(client.Send(name, parameters, replies));
        auto reply = replies->take(Clock::now() + kWait);
        EXPECT_TRUE(reply) << "no reply to " << name;
        return reply.value_or(Message{});
    }
};

TEST_F(ClientTest, ExchangesOverUnixAndTcpAndNumbersMessages) {
    start();
    // A new client is dialled for each address, which is why numbering starts again at 1 on the
    // second pass.
    for (const std::string& address : {config.unixPath, tcpAddress()}) {
        auto client = Dial(address, TlsSettings{});
        ASSERT_TRUE(client) << address << ": " << client.error().message;
        Message first = NewMessage(Value(Dictionary{{"request", Value("build.version")}}));
        // A caller's own number must not reach the wire: SendMessage replaces 99 with the
        // connection's next number, 1, and the reply carries that one.
        first.ID = 99;
        auto replies = (*client)->NewReplyQueue();
        auto sent = (*client)->SendMessage(first, replies);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->ID, 1);
        auto reply = replies->take(Clock::now() + kWait);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->ID, 1);
        EXPECT_TRUE(reply->Reply);
        EXPECT_EQ(reply->Contents->get<Dictionary>()->at("response"), Value("zund-dev 1.0"));
        // SendMessage and Send draw on the same counter, so this second request gets 2.
        EXPECT_EQ(exchange(**client, "build.version").ID, 2);
    }
}

TEST_F(ClientTest, SendsParametersOnlyWhenGiven) {
    start();
    auto client = Dial(config.unixPath, TlsSettings{});
    ASSERT_TRUE(client);
    exchange(**client, "echo", std::nullopt);
    exchange(**client, "echo", Dictionary{});
    Message withValue = exchange(**client, "echo", Dictionary{{"n", Value(std::uint64_t{4})}});
    EXPECT_EQ(withValue.Contents->get<Dictionary>()->at("response"), Value(Dictionary{{"n", Value(std::uint64_t{4})}}));
    const std::string log = daemonLog();
    EXPECT_NE(log.find(R"("contents": {"request": "echo"},"event": "message","id": 1,)"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("contents": {"parameters": {},"request": "echo"},"event": "message","id": 2,)"),
              std::string::npos)
        << log;
}

// Frames are encoded into one buffer that a connection keeps up to
// kKeptFrameBytes and lets go past it: requests of every size around that
// bound, each after a larger or a smaller one, reach the daemon whole.
TEST_F(ClientTest, FramesAroundTheKeptBufferSizeArriveWhole) {
    start();
    auto client = Dial(config.unixPath, TlsSettings{});
    ASSERT_TRUE(client);
    const std::size_t sizes[] = {10,
                                 kKeptFrameBytes - 200,
                                 kKeptFrameBytes - 60,
                                 kKeptFrameBytes,
                                 kKeptFrameBytes + 1,
                                 10,
                                 4 * kKeptFrameBytes,
                                 kKeptFrameBytes - 60,
                                 0};
    for (std::size_t k = 0; k < std::size(sizes); ++k) {
        const std::string text(sizes[k], static_cast<char>('a' + k));
        const Message reply = exchange(**client, "echo", plist::Document(Dictionary{{"text", Value(text)}}));
        ASSERT_TRUE(reply.Contents);
        EXPECT_EQ(reply.Contents->get<Dictionary>()->at("response"), Value(Dictionary{{"text", Value(text)}}))
            << sizes[k];
    }
}

TEST_F(ClientTest, DaemonRequestsAndDepartedRequestersDoNotHoldUpReplies) {
    start();
    auto client = Dial(config.unixPath, TlsSettings{});
    ASSERT_TRUE(client);
    // Nobody takes this reply.
    auto abandoned = (*client)->NewReplyQueue();
    // This request uses up id 1 although its reply is left in the queue, so the exchanges below
    // are numbered 2 and 3.
    ASSERT_TRUE((*client)->Send("test.delay", Dictionary{{"ms", Value(std::uint64_t{50})}}, abandoned));
    // Observation and an unrelated daemon request arrive before the reply.
    Message observed = exchange(**client, "test.observe");
    EXPECT_EQ(observed.Contents->get<Dictionary>()->at("response"), Value("observed"));
    EXPECT_EQ(exchange(**client, "build.version").ID, 3);
    EXPECT_FALSE((*client)->Error->tryTake());
}

TEST_F(ClientTest, DiscardsUnaskedAndRepeatedReplies) {
    start();
    auto client = Dial(config.unixPath, TlsSettings{});
    ASSERT_TRUE(client);
    auto replies = (*client)->NewReplyQueue();
    ASSERT_TRUE((*client)->Send("test.stray", Dictionary{}, replies));
    auto first = replies->take(Clock::now() + kWait);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Contents->get<Dictionary>()->at("response"), Value("first"));
    // A full round trip comes before the check below, which has no deadline, so the client has had
    // to read on past the first answer.
    EXPECT_EQ(exchange(**client, "build.version").ID, 2);
    EXPECT_FALSE(replies->tryTake());  // the repeated answer went nowhere
    EXPECT_FALSE((*client)->Error->tryTake());
}

TEST_F(ClientTest, ReportsBrokenPeersOnErrorQueueAndCloses) {
    start();
    struct Case {
        const char* request;
        const char* failure;  // empty: any failure text
    };
    for (const Case& c : {Case{"test.malformed", "malformed auth reply"}, Case{"test.close", ""}}) {
        auto client = Dial(config.unixPath, TlsSettings{});
        ASSERT_TRUE(client);
        // With no reply queue given, the Error queue is the one place where this test can learn
        // the outcome.
        ASSERT_TRUE((*client)->Send(c.request, Dictionary{}, nullptr));
        auto failure = (*client)->Error->take(Clock::now() + kWait);
        ASSERT_TRUE(failure) << c.request;
        if (*c.failure) {
            EXPECT_EQ(failure->message, c.failure);
        }
        // The connection is closed: a later request gets no answer.
        auto replies = (*client)->NewReplyQueue();
        // Send may already refuse on a closed connection or may still accept the request; both
        // pass, and just an answer would be wrong. The wait is short because a passing run spends
        // it in full.
        if ((*client)->Send("build.version", Dictionary{}, replies)) {
            EXPECT_FALSE(replies->take(Clock::now() + std::chrono::milliseconds(300))) << c.request;
        }
    }
}

// A header is checked as soon as it is in, before anything of the body is
// awaited: the connection ends with the header's fault.
TEST(ClientFrames, UnreadableHeadersEndTheConnection) {
    const auto headerOf = [](std::uint32_t headerSize, std::uint64_t bodySize) {
        std::string out("\x00\x00\x07\xd5\x01", 5);
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(headerSize >> s));
        for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<char>(bodySize >> s));
        return out;
    };
    struct Case {
        std::string header;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {headerOf(16, 40), "invalid header size 16"},
        {headerOf(0, 40), "invalid header size 0"},
        {headerOf(17, kMaxFrameSize - 17), ""},  // at the bound: waits for the body
        {headerOf(17, kMaxFrameSize - 16), "frame too large: " + std::to_string(kMaxFrameSize + 1) + " bytes"},
        {headerOf(17, 0x7FFFFFFFFFFFFFFFull), "frame length out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.size() > 8 ? std::to_string(static_cast<unsigned char>(c.header[8])) : "");
        std::promise<void> done;
        testing::AuthDaemon daemon([&](testing::AuthDaemon& d) {
            d.sendBytes(c.header);
            done.get_future().wait();
        });
        auto client = daemon.connect();
        ASSERT_TRUE(client);
        auto failure = client->Error->take(Clock::now() + (c.failure.empty() ? std::chrono::milliseconds(300) : kWait));
        done.set_value();
        if (c.failure.empty()) {
            EXPECT_FALSE(failure) << failure->message;
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message, c.failure);
        }
        client.reset();
    }
}

// With nothing to write, a wait for a reply waits inside the receive, whose
// bound is the socket's receive timeout: a wait ends at its deadline, not
// before, also where the deadline is not a whole number of seconds away; and
// a later, longer wait is not cut short by the shorter bound an earlier one
// left on the socket.
TEST(ClientWaits, ReplyWaitsKeepTheirDeadlines) {
    std::promise<void> done;
    testing::AuthDaemon daemon([&](testing::AuthDaemon& d) {
        // Two requests left unanswered; the third answered late.
        if (!d.receive() || !d.receive()) return;
        const auto third = d.receive();
        if (!third) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        d.reply(*third, Dictionary{{"status", Value(std::int64_t{0})}});
        done.get_future().wait();
    });
    auto client = daemon.connect();
    ASSERT_TRUE(client);
    for (const auto limit : {std::chrono::milliseconds(200), std::chrono::milliseconds(1100)}) {
        auto replies = client->NewReplyQueue();
        const auto start = Clock::now();
        ASSERT_TRUE(client->Send("build.version", Dictionary{}, limit.count() == 200 ? replies : nullptr));
        EXPECT_FALSE(replies->take(start + limit));
        EXPECT_GE(Clock::now() - start, limit);
    }
    auto replies = client->NewReplyQueue();
    ASSERT_TRUE(client->Send("build.version", Dictionary{}, replies));
    const auto reply = replies->take(Clock::now() + kWait);
    done.set_value();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ID, 3);
    EXPECT_FALSE(client->Error->tryTake());
}

TEST_F(ClientTest, DialChoosesTransportAndReportsFailures) {
    start();
    EXPECT_FALSE(Dial("127.0.0.1", TlsSettings{}));  // no port
    EXPECT_FALSE(Dial(dir_ + "/missing", TlsSettings{}));
    auto defaultSocket = Dial("", TlsSettings{});
    if (!defaultSocket) {
        EXPECT_NE(defaultSocket.error().message.find(kDefaultSocket), std::string::npos);
    }
    EXPECT_TRUE(Dial("[127.0.0.1]:" + std::to_string(server->tcpPort()), TlsSettings{}));
}

TEST_F(ClientTest, CertificateCallbackOnlyWhenAsked) {
    int calls = 0;
    TlsSettings tls;
    Clock::time_point handedDeadline{};
    tls.certificate = [&](Clock::time_point deadline) -> Result<ClientCertificate> {
        ++calls;
        handedDeadline = deadline;
        return ClientCertificate{};
    };
    start();
    ASSERT_TRUE(Dial(config.unixPath, tls));
    EXPECT_EQ(calls, 0);
    server.reset();

    config.askClientCertificate = true;
    start();
    auto client = Dial(config.unixPath, tls);
    ASSERT_TRUE(client) << client.error().message;
    EXPECT_EQ(calls, 1);
    // The handshake's own deadline, for the files the provider reads.
    EXPECT_GT(handedDeadline, Clock::now());
    EXPECT_LE(handedDeadline, Clock::now() + kHandshakeLimit);
    EXPECT_EQ(exchange(**client, "build.version").ID, 1);

    tls.certificate = [](Clock::time_point) -> Result<ClientCertificate> { return fail("no certificate for you"); };
    auto refused = Dial(config.unixPath, tls);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "no certificate for you");
}

// Reads and writes do not clear this thread's TLS error queue before each
// call: the session leaves it empty instead. What a certificate provider
// left on it is gone once the handshake is done (else the first "want
// read" after it would look like a failure), and a failed connection
// leaves nothing behind.
TEST_F(ClientTest, TlsErrorQueueLeftEmpty) {
    config.askClientCertificate = true;
    start();
    TlsSettings tls;
    tls.certificate = [](Clock::time_point) -> Result<ClientCertificate> {
        ERR_raise(ERR_LIB_USER, ERR_R_PASSED_NULL_PARAMETER);  // as a failed load would
        return ClientCertificate{};
    };
    auto client = Dial(config.unixPath, tls);
    ASSERT_TRUE(client) << client.error().message;
    EXPECT_EQ(ERR_peek_error(), 0u);
    for (std::int64_t id = 1; id <= 3; ++id) EXPECT_EQ(exchange(**client, "build.version").ID, id);
    EXPECT_FALSE((*client)->Error->tryTake());

    ASSERT_TRUE((*client)->Send("test.close", Dictionary{}, nullptr));
    ASSERT_TRUE((*client)->Error->take(Clock::now() + kWait));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(ClientTest, PinnedServerCertificate) {
    config.writeCert = dir_ + ".pem";
    start();
    TlsSettings pinned{{}, config.writeCert};
    EXPECT_TRUE(Dial(config.unixPath, pinned));

    // The second daemon listens on its own socket while the pinned settings still point to the
    // first one's certificate file, so the dial must fail on the comparison.
    zund_dev::Config other;
    other.unixPath = dir_ + "/other";
    zund_dev::Server otherServer(other);
    ASSERT_TRUE(otherServer.start());
    auto mismatch = Dial(other.unixPath, pinned);
    ASSERT_FALSE(mismatch);
    EXPECT_NE(mismatch.error().message.find("server certificate does not match"), std::string::npos);
}

// A pin that cannot be read, or holds no certificate, ends the handshake.
TEST_F(ClientTest, UnusablePinFailsTheHandshake) {
    start();
    const std::string notPem = dir_ + ".text";
    std::ofstream(notPem) << "hello\n";
    struct Case {
        std::string pin;
        std::string failure;
    };
    for (const Case& c : {Case{dir_ + "/missing.pem", "cannot read server certificate " + dir_ + "/missing.pem"},
                          Case{notPem, "no PEM certificate in " + notPem}}) {
        auto refused = Dial(config.unixPath, TlsSettings{{}, c.pin});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.failure);
    }
    std::remove(notPem.c_str());
}

// A pin named by a FIFO that nobody writes fails within the handshake's
// time, where the handshake used to wait for ever on the open.
TEST_F(ClientTest, PinThatNeverArrivesEndsWithTheHandshake) {
    start();
    const std::string fifo = dir_ + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto connected = ConnectUnix(config.unixPath, Clock::now() + kWait);
    ASSERT_TRUE(connected) << connected.error().message;
    const auto deadline = Clock::now() + std::chrono::milliseconds(300);
    auto session = TlsSession::Handshake(std::move(*connected), TlsSettings{{}, fifo}, deadline);
    EXPECT_GE(Clock::now(), deadline);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message, "cannot read server certificate " + fifo + ": timed out");
    std::remove(fifo.c_str());
}

// An impostor that asks for a client certificate never gets ours: the pinned
// certificate is compared as the impostor's arrives, and the handshake ends
// before the provider is asked. The genuine daemon still gets it.
TEST_F(ClientTest, PinnedCertificateIsCheckedBeforeOursIsOffered) {
    auto key = cert::generateRsaKey();
    ASSERT_TRUE(key);
    auto ours = cert::selfSignedCertificate(key->get(), 0, 4102444800);
    ASSERT_TRUE(ours);
    int asked = 0;
    TlsSettings tls;
    tls.certificate = [&](Clock::time_point) -> Result<ClientCertificate> {
        ++asked;
        ClientCertificate chosen;
        chosen.chain.emplace_back(X509_dup(ours->get()));
        EVP_PKEY_up_ref(key->get());
        chosen.key.reset(key->get());
        return chosen;
    };
    config.writeCert = dir_ + ".pem";
    config.askClientCertificate = true;
    start();
    tls.pinnedCertificateFile = config.writeCert;
    auto genuine = Dial(config.unixPath, tls);
    ASSERT_TRUE(genuine) << genuine.error().message;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(exchange(**genuine, "build.version").ID, 1);  // the connection is in the log by now
    EXPECT_NE(daemonLog().find(R"("clientCertificate": "/CN=*")"), std::string::npos) << daemonLog();

    zund_dev::Config impostor;
    impostor.unixPath = dir_ + "/impostor";
    impostor.askClientCertificate = true;
    impostor.logFile = dir_ + ".impostor.log";
    std::remove(impostor.logFile.c_str());
    for (const bool tls13 : {true, false}) {
        SCOPED_TRACE(tls13 ? "TLS 1.3" : "TLS 1.2");
        impostor.maxVersion12 = !tls13;
        zund_dev::Server impostorServer(impostor);
        ASSERT_TRUE(impostorServer.start());
        asked = 0;
        auto refused = Dial(impostor.unixPath, tls);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "server certificate does not match " + config.writeCert);
        EXPECT_EQ(asked, 0);
    }
    std::ifstream in(impostor.logFile);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_EQ(log.str().find("clientCertificate"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("handshake failed"), std::string::npos) << log.str();
    std::remove(impostor.logFile.c_str());
}

}  // namespace
}  // namespace orvik::zun
