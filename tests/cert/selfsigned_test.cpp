// The self-signed identity, opened and taken apart with the openssl command
// line: the container's layout, its algorithms and the certificate's fields.
#include "cert/selfsigned.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "base/civil.h"
#include "cert/openssl_cli.h"
#include "cert/openssl_util.h"

namespace orvik::cert {
namespace {

using orvik::testing::Asn1Line;
using orvik::testing::asn1parse;
using orvik::testing::bytesText;
using orvik::testing::openssl;
using orvik::testing::ProcessResult;
using orvik::testing::shapeMismatch;

constexpr const char* kPassword = "wokra58";

std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// "YYMMDDHHMMSSZ" (UTCTime) or "YYYYMMDDHHMMSSZ" (GeneralizedTime).
std::int64_t unixSeconds(const std::string& text) {
    const bool utc = text.size() == 13;
    const auto field = [&](std::size_t at, std::size_t n) { return std::stoll(text.substr(at, n)); };
    std::int64_t year = utc ? field(0, 2) : field(0, 4);
    if (utc) year += year < 50 ? 2000 : 1900;
    const std::size_t p = utc ? 2 : 4;
    const std::int64_t days =
        civil::daysFromCivil(year, static_cast<unsigned>(field(p, 2)), static_cast<unsigned>(field(p + 2, 2)));
    return days * 86400 + field(p + 4, 2) * 3600 + field(p + 6, 2) * 60 + field(p + 8, 2);
}

std::vector<std::string> pemBlocks(const std::string& text, const std::string& label) {
    const std::string begin = "-----BEGIN " + label + "-----", end = "-----END " + label + "-----";
    std::vector<std::string> blocks;
    for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
        const std::size_t stop = text.find(end, at);
        if (stop == std::string::npos) break;
        blocks.push_back(text.substr(at, stop + end.size() - at) + "\n");
    }
    return blocks;
}

// The lines of a text that are not part of a PEM block.
std::vector<std::string> outsidePem(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("-----BEGIN ")) inside = true;
        if (!inside) lines.push_back(line);
        if (line.starts_with("-----END ")) inside = false;
    }
    return lines;
}

// Everything `openssl pkcs12 -info` reports about a container opened with the password.
struct Opened {
    ProcessResult info;
    std::vector<std::string> certificates;  // PEM, in bag order
    std::vector<std::string> keys;          // PEM, unencrypted
};

Opened open(const std::vector<std::uint8_t>& container, const std::string& password) {
    Opened opened;
    opened.info =
        openssl({"pkcs12", "-info", "-legacy", "-noenc", "-passin", "pass:" + password}, bytesText(container));
    opened.certificates = pemBlocks(opened.info.out, "CERTIFICATE");
    opened.keys = pemBlocks(opened.info.out, "PRIVATE KEY");
    return opened;
}

std::string certificateDer(const std::string& pem) { return openssl({"x509", "-outform", "DER"}, pem).out; }

// SHA-1 of the bytes, upper-case hex without separators.
std::string sha1Hex(const std::string& bytes) {
    std::string hex = openssl({"dgst", "-sha1", "-r"}, bytes).out.substr(0, 40);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::toupper(c); });
    return hex;
}

std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

// The authenticated safe's content and, inside it, the plain key safe.
struct ContainerParts {
    std::vector<Asn1Line> pfx, authSafe, keySafe;
};

ContainerParts containerParts(const std::vector<std::uint8_t>& container) {
    ContainerParts parts;
    const std::string der = bytesText(container);
    parts.pfx = asn1parse(der);
    if (parts.pfx.size() < 6) return parts;
    const long authSafeAt = parts.pfx[5].offset;
    parts.authSafe = asn1parse(der, {authSafeAt});
    if (parts.authSafe.empty()) return parts;
    parts.keySafe = asn1parse(der, {authSafeAt, parts.authSafe.back().offset});
    return parts;
}

class SelfSignedIdentity : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        before_ = nowSeconds();
        for (auto& container : containers_) {
            Result<std::vector<std::uint8_t>> made = SelfSignedCertificate(10, kPassword);
            ASSERT_TRUE(made) << made.error().message;
            container = std::move(*made);
        }
        after_ = nowSeconds();
    }

    static inline std::vector<std::uint8_t> containers_[2];
    static inline std::int64_t before_ = 0, after_ = 0;
};

TEST_F(SelfSignedIdentity, ContainerLayout) {
    const ContainerParts parts = containerParts(containers_[0]);
    ASSERT_FALSE(parts.pfx.empty());
    EXPECT_EQ(parts.pfx.front().offset, 0);
    EXPECT_EQ(shapeMismatch(parts.pfx, {"0 SEQUENCE", "1 INTEGER 03", "1 SEQUENCE", "2 OBJECT pkcs7-data",
                                        "2 cont [ 0 ]", "3 OCTET STRING l=*",
                                        // MAC: HMAC-SHA-1, 8-byte salt, iterations left at their default of 1.
                                        "1 SEQUENCE", "2 SEQUENCE", "3 SEQUENCE", "4 OBJECT sha1", "4 NULL",
                                        "3 OCTET STRING l=20", "2 OCTET STRING l=8"}),
              "");
    EXPECT_EQ(shapeMismatch(parts.authSafe,
                            {"0 SEQUENCE",
                             // The certificates, encrypted with 40-bit RC2.
                             "1 SEQUENCE", "2 OBJECT pkcs7-encryptedData", "2 cont [ 0 ]", "3 SEQUENCE", "4 INTEGER 00",
                             "4 SEQUENCE", "5 OBJECT pkcs7-data", "5 SEQUENCE", "6 OBJECT pbeWithSHA1And40BitRC2-CBC",
                             "6 SEQUENCE", "7 OCTET STRING l=8", "7 INTEGER 0800", "5 cont [ 0 ] l=*",
                             // The key, in plain data.
                             "1 SEQUENCE", "2 OBJECT pkcs7-data", "2 cont [ 0 ]", "3 OCTET STRING l=*"}),
              "");
    EXPECT_EQ(
        shapeMismatch(parts.keySafe, {"0 SEQUENCE", "1 SEQUENCE", "2 OBJECT pkcs8ShroudedKeyBag", "2 cont [ 0 ]",
                                      "3 SEQUENCE", "4 SEQUENCE", "5 OBJECT pbeWithSHA1And3-KeyTripleDES-CBC",
                                      "5 SEQUENCE", "6 OCTET STRING l=8", "6 INTEGER 0800", "4 OCTET STRING l=*",
                                      "2 SET", "3 SEQUENCE", "4 OBJECT localKeyID", "4 SET", "5 OCTET STRING l=20"}),
        "");
}

TEST_F(SelfSignedIdentity, OpensWithThePasswordIntoOneKeyAndTwoEqualCertificates) {
    const Opened opened = open(containers_[0], kPassword);
    ASSERT_EQ(opened.info.status, 0) << opened.info.err;
    EXPECT_EQ(opened.info.err,
              "MAC: sha1, Iteration 1\n"
              "MAC length: 20, salt length: 8\n"
              "PKCS7 Encrypted data: pbeWithSHA1And40BitRC2-CBC, Iteration 2048\n"
              "Certificate bag\n"
              "Certificate bag\n"
              "PKCS7 Data\n"
              "Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048\n");
    ASSERT_EQ(opened.certificates.size(), 2u);
    EXPECT_EQ(opened.certificates[0], opened.certificates[1]);
    ASSERT_EQ(opened.keys.size(), 1u);

    // The key and the first certificate share the key id, the SHA-1 of the
    // certificate's DER; the second certificate's attribute set is empty.
    const std::string keyId = sha1Hex(certificateDer(opened.certificates[0]));
    const std::vector<std::string> attributes = outsidePem(opened.info.out);
    ASSERT_EQ(attributes.size(), 10u) << opened.info.out;
    EXPECT_EQ(attributes[0], "Bag Attributes");
    EXPECT_EQ(withoutSpaces(attributes[1]), "localKeyID:" + keyId);
    EXPECT_EQ(attributes[4], "Bag Attributes: <Empty Attributes>");
    EXPECT_EQ(attributes[7], "Bag Attributes");
    EXPECT_EQ(withoutSpaces(attributes[8]), "localKeyID:" + keyId);
    EXPECT_EQ(attributes[9], "Key Attributes: <No Attributes>");

    // The key is RSA-2048 of two primes with exponent 65537, and belongs to the certificate.
    const std::string keyText = openssl({"pkey", "-noout", "-text"}, opened.keys[0]).out;
    EXPECT_NE(keyText.find("Private-Key: (2048 bit, 2 primes)"), std::string::npos) << keyText;
    EXPECT_NE(keyText.find("publicExponent: 65537 (0x10001)"), std::string::npos) << keyText;
    const std::string keyModulus = openssl({"rsa", "-noout", "-modulus"}, opened.keys[0]).out;
    EXPECT_FALSE(keyModulus.empty());
    EXPECT_EQ(keyModulus, openssl({"x509", "-noout", "-modulus"}, opened.certificates[0]).out);
}

TEST_F(SelfSignedIdentity, CertificateFields) {
    const Opened opened = open(containers_[0], kPassword);
    ASSERT_EQ(opened.certificates.size(), 2u) << opened.info.err;
    const std::string der = certificateDer(opened.certificates[0]);
    const std::vector<Asn1Line> lines = asn1parse(der);
    EXPECT_EQ(
        shapeMismatch(
            lines, {"0 SEQUENCE", "1 SEQUENCE", "2 cont [ 0 ]", "3 INTEGER 02", "2 INTEGER *", "2 SEQUENCE",
                    "3 OBJECT sha256WithRSAEncryption", "3 NULL", "2 SEQUENCE", "3 SET", "4 SEQUENCE",
                    "5 OBJECT commonName", "5 UTF8STRING *", "2 SEQUENCE", "3 UTCTIME *", "3 UTCTIME *", "2 SEQUENCE",
                    "3 SET", "4 SEQUENCE", "5 OBJECT commonName", "5 UTF8STRING *", "2 SEQUENCE", "3 SEQUENCE",
                    "4 OBJECT rsaEncryption", "4 NULL", "3 BIT STRING",
                    // Exactly one extension: critical key usage, keyEncipherment alone.
                    "2 cont [ 3 ]", "3 SEQUENCE", "4 SEQUENCE", "5 OBJECT X509v3 Key Usage", "5 BOOLEAN 255",
                    "5 OCTET STRING l=4", "1 SEQUENCE", "2 OBJECT sha256WithRSAEncryption", "2 NULL", "1 BIT STRING"}),
        "");
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[12].value, "*");
    EXPECT_EQ(lines[20].value, "*");
    EXPECT_EQ(lines[31].value, "03020520");

    // A non-negative serial of at most 128 bits.
    const std::string serial = lines[4].value;
    EXPECT_FALSE(serial.starts_with("-"));
    EXPECT_LE(serial.size(), 32u);

    // From now, for 3650 days of 86,400 seconds to the second.
    const std::int64_t notBefore = unixSeconds(lines[14].value);
    const std::int64_t notAfter = unixSeconds(lines[15].value);
    EXPECT_GE(notBefore, before_);
    EXPECT_LE(notBefore, after_);
    EXPECT_EQ(notAfter - notBefore, 315360000);

    // Signed with its own key.
    const std::string& pem = opened.certificates[0];
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(certificate);
    EXPECT_EQ(X509_verify(certificate.get(), X509_get0_pubkey(certificate.get())), 1);
}

TEST_F(SelfSignedIdentity, TwoRunsDifferInKeySerialSaltsAndBytes) {
    EXPECT_NE(containers_[0], containers_[1]);
    std::vector<std::string> serials, moduli, salts[2];
    for (int i = 0; i < 2; ++i) {
        const Opened opened = open(containers_[i], kPassword);
        ASSERT_EQ(opened.certificates.size(), 2u) << opened.info.err;
        serials.push_back(openssl({"x509", "-noout", "-serial"}, opened.certificates[0]).out);
        moduli.push_back(openssl({"x509", "-noout", "-modulus"}, opened.certificates[0]).out);
        const ContainerParts parts = containerParts(containers_[i]);
        for (const auto* lines : {&parts.pfx, &parts.authSafe, &parts.keySafe}) {
            for (const Asn1Line& line : *lines) {
                if (line.text.ends_with("OCTET STRING l=8")) salts[i].push_back(line.value);
            }
        }
        ASSERT_EQ(salts[i].size(), 3u);  // MAC, certificates, key
    }
    EXPECT_NE(serials[0], serials[1]);
    EXPECT_NE(moduli[0], moduli[1]);
    for (std::size_t s = 0; s < 3; ++s) EXPECT_NE(salts[0][s], salts[1][s]) << "salt " << s;
}

TEST_F(SelfSignedIdentity, WrongPasswordFailsTheIntegrityCheck) {
    const ProcessResult run =
        openssl({"pkcs12", "-info", "-legacy", "-noout", "-passin", "pass:wokra59"}, bytesText(containers_[0]));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("Mac verify error"), std::string::npos) << run.err;
}

// The not-after time switches to GeneralizedTime from 2050 on, while the
// not-before time stays UTCTime.
TEST(SelfSignedValidity, TimeFormsAroundTheYear2050) {
    struct Case {
        std::int64_t now;
        std::vector<std::string> times;
    };
    const std::int64_t jan4th2040 = civil::daysFromCivil(2040, 1, 4) * 86400;
    const Case cases[] = {
        {jan4th2040 - 1, {"3 UTCTIME 400103235959Z", "3 UTCTIME 491231235959Z"}},
        {jan4th2040, {"3 UTCTIME 400104000000Z", "3 GENERALIZEDTIME 20500101000000Z"}},
    };
    for (const Case& c : cases) {
        const Result<std::vector<std::uint8_t>> container = SelfSignedCertificateAt(10, kPassword, c.now);
        ASSERT_TRUE(container) << container.error().message;
        const Opened opened = open(*container, kPassword);
        ASSERT_EQ(opened.certificates.size(), 2u) << opened.info.err;
        std::vector<std::string> times;
        for (const Asn1Line& line : asn1parse(certificateDer(opened.certificates[0]))) {
            if (line.text.find("TIME ") != std::string::npos) times.push_back(line.text);
        }
        EXPECT_EQ(times, c.times);
    }
}

// Passwords enter the container as UTF-16 big-endian, which the openssl
// command line derives from the same text given as UTF-8.
TEST(SelfSignedPassword, OpensWithTheSameTextInOpenssl) {
    for (const std::string password : {"", "p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC"}) {
        const Result<std::vector<std::uint8_t>> container = SelfSignedCertificate(1, password);
        ASSERT_TRUE(container) << container.error().message;
        const Opened opened = open(*container, password);
        EXPECT_EQ(opened.info.status, 0) << password << ": " << opened.info.err;
        EXPECT_EQ(opened.certificates.size(), 2u) << password;
        EXPECT_EQ(opened.keys.size(), 1u) << password;
    }
}

TEST(SelfSignedPassword, CharacterOutsideBasicPlaneFails) {
    const Result<std::vector<std::uint8_t>> container = SelfSignedCertificate(10, "wokra\xF0\x9F\x94\x91");
    ASSERT_FALSE(container);
    EXPECT_EQ(container.error().message, "pkcs12: string contains characters that cannot be encoded in UCS-2");
}

TEST(SelfSignedValidity, YearsOutsideTheSpanFail) {
    for (const std::int64_t years : {std::int64_t{-1}, std::int64_t{293}}) {
        EXPECT_FALSE(SelfSignedCertificate(years, kPassword)) << years;
    }
}

}  // namespace
}  // namespace orvik::cert
