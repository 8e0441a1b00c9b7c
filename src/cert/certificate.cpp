/*
 * Generates an RSA key and builds a self-signed X.509 certificate around a given key. The serial
 * and both times are prepared first, then a fresh X509 is filled, signed and read back from its
 * own encoding. OpenSSL failures come back as a failed Result with the first queued error's text,
 * so the queue should be empty when these functions are entered, or an older error would be
 * reported.
 */
#include "cert/certificate.h"

#include <fmt/format.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include "base/civil.h"

namespace orvik::cert {
namespace {

constexpr int kModulusBits = 2048;
constexpr int kSerialBits = 128;
// ASN.1 counts bits from the most significant end, so bit 2 is 0x20 in the string's first byte.
constexpr int kKeyEnciphermentBit = 2;  // KeyUsage ::= BIT STRING, bit 2

Result<Asn1IntegerPtr> randomSerial() {
    BignumPtr value(BN_new());
    // Top and bottom bits unconstrained: uniform over 0 .. 2^128 - 1.
    if (!value || !BN_rand(value.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY)) {
        return fail(takeOpensslError("x509: cannot draw serial number"));
    }
    Asn1IntegerPtr serial(BN_to_ASN1_INTEGER(value.get(), nullptr));
    if (!serial) return fail(takeOpensslError("x509: cannot encode serial number"));
    return serial;
}

// The subject, which is also the issuer: one common name "*".
bool setStarName(X509_NAME* name) {
    // The length 1 passed below leaves out the terminating zero; -1 appends the entry and 0 starts
    // a new relative name.
    static const unsigned char kStar[] = "*";
    return X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING, kStar, 1, -1, 0) == 1;
}

bool addKeyUsage(X509* cert) {
    BitStringPtr usage(ASN1_BIT_STRING_new());
    // The 1 after the usage marks the extension critical. The call stores an encoding of the bit
    // string, so the handle still frees its own object.
    return usage && ASN1_BIT_STRING_set_bit(usage.get(), kKeyEnciphermentBit, 1) &&
           X509_add1_ext_i2d(cert, NID_key_usage, usage.get(), 1, X509V3_ADD_DEFAULT) == 1;
}

}  // namespace

Result<PkeyPtr> generateRsaKey() {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    BignumPtr exponent(BN_new());
    EVP_PKEY* key = nullptr;
    // The keygen init must come before the parameters, which apply to an initialised context only.
    // The set1 call copies the exponent, so the handle keeps ownership of it.
    if (!ctx || !exponent || !BN_set_word(exponent.get(), RSA_F4) || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kModulusBits) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0 ||
        EVP_PKEY_generate(ctx.get(), &key) <= 0) {
        return fail(takeOpensslError("rsa: key generation failed"));
    }
    return PkeyPtr(key);
}

Result<Asn1TimePtr> asn1Time(std::int64_t unixSeconds) {
    // Rounding down rather than towards zero keeps the second within 0..86399 before 1970 as well:
    // -1 gives day -1 and second 86399, that is 23:59:59 on 31 December 1969.
    const std::int64_t days = civil::floorDiv(unixSeconds, 86400);
    const std::int64_t second = unixSeconds - days * 86400;
    const civil::YearMonthDay date = civil::civilFromDays(days);
    // The text form has exactly four year digits; year 10000 would add a fifth and shift every
    // later field.
    if (date.year < 0 || date.year > 9999) return fail("x509: time out of range");
    // Given in GeneralizedTime form; OpenSSL switches to UTCTime for 1950..2049.
    const std::string text = fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}Z", date.year, date.month, date.day,
                                         second / 3600, second / 60 % 60, second % 60);
    Asn1TimePtr time(ASN1_TIME_new());
    if (!time || !ASN1_TIME_set_string_X509(time.get(), text.c_str())) {
        return fail(takeOpensslError("x509: cannot encode time"));
    }
    return time;
}

Result<X509Ptr> selfSignedCertificate(EVP_PKEY* key, std::int64_t notBefore, std::int64_t notAfter) {
    ORVIK_TRY(Asn1IntegerPtr serial, randomSerial());
    ORVIK_TRY(Asn1TimePtr from, asn1Time(notBefore));
    ORVIK_TRY(Asn1TimePtr until, asn1Time(notAfter));

    X509Ptr cert(X509_new());
    if (!cert || !X509_set_version(cert.get(), X509_VERSION_3) || !X509_set_serialNumber(cert.get(), serial.get()) ||
        !setStarName(X509_get_subject_name(cert.get())) || !setStarName(X509_get_issuer_name(cert.get())) ||
        !X509_set1_notBefore(cert.get(), from.get()) || !X509_set1_notAfter(cert.get(), until.get()) ||
        !X509_set_pubkey(cert.get(), key) || !addKeyUsage(cert.get())) {
        return fail(takeOpensslError("x509: cannot build certificate"));
    }
    // Signing comes after every setter, because the signature covers all the fields set above. The
    // call returns the signature's size, hence the test for a positive value.
    if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) return fail(takeOpensslError("x509: cannot sign certificate"));

    unsigned char* encoded = nullptr;
    const int length = i2d_X509(cert.get(), &encoded);
    // The buffer is owned before the length is tested, so it is freed on each way out. Parsing
    // advances its pointer, which is why a separate cursor is used.
    const OpensslBytesPtr der(encoded);
    if (length <= 0) return fail(takeOpensslError("x509: cannot encode certificate"));
    const unsigned char* cursor = der.get();
    X509Ptr parsed(d2i_X509(nullptr, &cursor, length));
    if (!parsed) return fail(takeOpensslError("x509: cannot parse certificate"));
    return parsed;
}

}  // namespace orvik::cert
