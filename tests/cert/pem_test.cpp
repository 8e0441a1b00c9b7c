// Certificates read from PEM files: order, what is passed over, the size bound.
#include "cert/pem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "cert/certificate.h"

namespace orvik::cert {
namespace {

namespace fs = std::filesystem;

// A deadline no read of a local file comes near.
std::chrono::steady_clock::time_point soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(10); }

std::string pemOf(X509* certificate) {
    BioPtr out(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(out.get(), certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

class PemFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvik-pem-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& content) const {
        const std::string at = dir_ + "/" + name;
        std::ofstream(at, std::ios::binary) << content;
        return at;
    }
    std::string dir_;
};

TEST_F(PemFiles, CertificatesInFileOrderOtherBlocksPassedOver) {
    auto key = generateRsaKey();
    ASSERT_TRUE(key);
    auto first = selfSignedCertificate(key->get(), 0, 86400);
    auto second = selfSignedCertificate(key->get(), 86400, 2 * 86400);
    ASSERT_TRUE(first && second);
    const std::string keyBlock = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";

    auto both = readPemCertificates(write("both.pem", keyBlock + pemOf(first->get()) + pemOf(second->get())), soon());
    ASSERT_TRUE(both) << both.error().message;
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ(X509_cmp((*both)[0].get(), first->get()), 0);
    EXPECT_EQ(X509_cmp((*both)[1].get(), second->get()), 0);

    auto none = readPemCertificates(write("text", "hello\n"), soon());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    EXPECT_EQ(readPemCertificates(dir_ + "/missing", soon()).error().message,
              "open " + dir_ + "/missing: No such file or directory");
    EXPECT_EQ(readPemCertificates(dir_, soon()).error().message, "read " + dir_ + ": Is a directory");
}

TEST_F(PemFiles, FileSizeIsBounded) {
    auto key = generateRsaKey();
    ASSERT_TRUE(key);
    auto certificate = selfSignedCertificate(key->get(), 0, 86400);
    ASSERT_TRUE(certificate);
    std::string content = pemOf(certificate->get());
    content.resize(kPemFileLimit, '\n');
    auto atBound = readPemCertificates(write("at.pem", content), soon());
    ASSERT_TRUE(atBound) << atBound.error().message;
    EXPECT_EQ(atBound->size(), 1u);
    content.push_back('\n');
    const std::string past = write("past.pem", content);
    EXPECT_EQ(readPemCertificates(past, soon()).error().message, "read " + past + ": larger than 16 MiB");
}

// A pipe that delivers at once (a process substitution, "<(...)") is read; a
// FIFO nobody writes fails by the deadline instead of holding the handshake.
TEST_F(PemFiles, PipesAreReadByTheDeadline) {
    auto key = generateRsaKey();
    ASSERT_TRUE(key);
    auto certificate = selfSignedCertificate(key->get(), 0, 86400);
    ASSERT_TRUE(certificate);
    const std::string text = pemOf(certificate->get());
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    auto piped = readPemCertificates("/dev/fd/" + std::to_string(ends[0]), soon());
    ::close(ends[0]);
    ASSERT_TRUE(piped) << piped.error().message;
    ASSERT_EQ(piped->size(), 1u);
    EXPECT_EQ(X509_cmp(piped->front().get(), certificate->get()), 0);

    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto shortly = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    EXPECT_EQ(readPemCertificates(fifo, shortly).error().message, "read " + fifo + ": timed out");
    EXPECT_EQ(readPemKeyedChain(fifo, fifo, shortly).error().message, "read " + fifo + ": timed out");
}

}  // namespace
}  // namespace orvik::cert
