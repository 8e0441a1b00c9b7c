// Certificate times: UTCTime for 1950..2049, GeneralizedTime around them.
#include "cert/certificate.h"

#include <gtest/gtest.h>

#include "base/civil.h"

namespace orvik::cert {
namespace {

std::int64_t at(std::int64_t y, unsigned mo, unsigned d, std::int64_t h, std::int64_t mi, std::int64_t s) {
    return civil::daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

struct TimeCase {
    std::int64_t unixSeconds;
    int type;
    const char* text;
};

TEST(CertificateTime, SwitchesFormAtTheEdgesOfUtcTime) {
    const TimeCase cases[] = {
        {at(1949, 12, 31, 23, 59, 59), V_ASN1_GENERALIZEDTIME, "19491231235959Z"},
        {at(1950, 1, 1, 0, 0, 0), V_ASN1_UTCTIME, "500101000000Z"},
        {at(2038, 1, 19, 3, 14, 8), V_ASN1_UTCTIME, "380119031408Z"},  // past a 32-bit time_t
        {at(2049, 12, 31, 23, 59, 59), V_ASN1_UTCTIME, "491231235959Z"},
        {at(2050, 1, 1, 0, 0, 0), V_ASN1_GENERALIZEDTIME, "20500101000000Z"},
        {at(2318, 6, 30, 12, 0, 1), V_ASN1_GENERALIZEDTIME, "23180630120001Z"},
        {at(9999, 12, 31, 23, 59, 59), V_ASN1_GENERALIZEDTIME, "99991231235959Z"},
    };
    for (const TimeCase& c : cases) {
        const Result<Asn1TimePtr> time = asn1Time(c.unixSeconds);
        ASSERT_TRUE(time) << c.text << ": " << time.error().message;
        EXPECT_EQ(ASN1_STRING_type(time->get()), c.type) << c.text;
        const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time->get())),
                               static_cast<std::size_t>(ASN1_STRING_length(time->get())));
        EXPECT_EQ(text, c.text);
    }
    EXPECT_FALSE(asn1Time(at(10000, 1, 1, 0, 0, 0)));
}

}  // namespace
}  // namespace orvik::cert
