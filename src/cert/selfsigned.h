#pragma once
// A new identity: an RSA key and a self-signed certificate for it, packed
// into one password-protected PKCS#12 container.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvik::cert {

// The container's DER bytes. The certificate is valid from now for
// years x 365 days; years must lie in 0..292 (the span is held as 64-bit
// nanoseconds). The password must hold only characters of the Basic
// Multilingual Plane.
Result<std::vector<std::uint8_t>> SelfSignedCertificate(std::int64_t years, std::string_view password);

// The same with the clock given: nowUnixSeconds is the not-before time.
Result<std::vector<std::uint8_t>> SelfSignedCertificateAt(std::int64_t years, std::string_view password,
                                                          std::int64_t nowUnixSeconds);

}  // namespace orvik::cert
