#include "cert/selfsigned.h"

#include <chrono>

#include <fmt/format.h>
#include <openssl/err.h>

#include "cert/certificate.h"
#include "cert/pkcs12.h"

namespace orvik::cert {
namespace {

constexpr std::int64_t kSecondsPerYear = 365 * 86400;  // leap days are not counted
// The validity span is 64-bit nanoseconds in the original model of this value.
constexpr std::int64_t kMaxYears = 292;

std::int64_t nowUnixSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

Result<std::vector<std::uint8_t>> SelfSignedCertificateAt(std::int64_t years, std::string_view password,
                                                          std::int64_t nowUnixSeconds) {
    if (years < 0 || years > kMaxYears) {
        return fail(fmt::format("x509: validity of {} years outside 0..{}", years, kMaxYears));
    }
    ERR_clear_error();  // failure texts come from this call's errors only
    ORVIK_TRY(PkeyPtr key, generateRsaKey());
    const std::int64_t notAfter = nowUnixSeconds + years * kSecondsPerYear;
    ORVIK_TRY(X509Ptr certificate, selfSignedCertificate(key.get(), nowUnixSeconds, notAfter));
    // The certificate doubles as the container's only authority.
    return encodePkcs12(key.get(), certificate.get(), {certificate.get()}, password);
}

Result<std::vector<std::uint8_t>> SelfSignedCertificate(std::int64_t years, std::string_view password) {
    return SelfSignedCertificateAt(years, password, nowUnixSeconds());
}

}  // namespace orvik::cert
