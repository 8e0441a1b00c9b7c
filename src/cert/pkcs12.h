#pragma once
// The password-protected PKCS#12 container of a private key and its
// certificate, in the long-established layout that TLS stacks and key stores
// read: certificates under 40-bit RC2, the key under three-key triple DES,
// HMAC-SHA-1 integrity.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cert/openssl_util.h"

namespace orvik::cert {

// DER of the PFX. The authority certificates follow the certificate in the
// same encrypted safe, with an empty attribute set each. Fails with
// "pkcs12: ..." texts, e.g. for a password outside the Basic Multilingual Plane.
Result<std::vector<std::uint8_t>> encodePkcs12(EVP_PKEY* key, X509* certificate, const std::vector<X509*>& authorities,
                                               std::string_view password);

}  // namespace orvik::cert
