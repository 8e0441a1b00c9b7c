#pragma once
// The RSA key and the self-signed certificate of a new identity.
#include <cstdint>

#include "base/result.h"
#include "cert/openssl_util.h"

namespace orvik::cert {

// RSA, 2048-bit modulus of two primes, public exponent 65537.
Result<PkeyPtr> generateRsaKey();

// ASN.1 time of whole seconds since the epoch in UTC: UTCTime for the years
// 1950..2049, GeneralizedTime otherwise. Works in 64 bits throughout.
Result<Asn1TimePtr> asn1Time(std::int64_t unixSeconds);

// Version 3, random 128-bit serial, subject and issuer CN "*" (UTF8String),
// the given validity, critical key usage keyEncipherment as the only
// extension, signed by `key` with sha256WithRSAEncryption. Returned as read
// back from its own DER.
Result<X509Ptr> selfSignedCertificate(EVP_PKEY* key, std::int64_t notBefore, std::int64_t notAfter);

}  // namespace orvik::cert
