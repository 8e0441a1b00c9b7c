// The local zone's offset and name far from today: after 2038 the answers must
// follow the zone's rules also where time_t has 32 bits. Expected values come
// from Python's zoneinfo.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/localzone.h"

namespace orvik::localzone {
namespace {

class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TZ", "America/New_York", 1);
        tzset();
    }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(LocalZone, RulesHoldAcrossCenturies) {
    struct Case {
        std::int64_t seconds;
        std::int32_t offset;
        const char* name;
    };
    const Case cases[] = {
        {1700000000, -18000, "EST"},   // 2023-11-14
        {5517264600, -14400, "EDT"},   // 2144-11-01 05:30Z, before the change
        {5517268200, -18000, "EST"},   // 2144-11-01 06:30Z, after it
        {4108689000, -18000, "EST"},   // 2100-03-14 06:30Z (2100 is no leap year)
        {4108692600, -14400, "EDT"},   // 2100-03-14 07:30Z
        {4633779600, -18000, "EST"},   // 2116-11-02
        {13575625140, -18000, "EST"},  // 2400-03-12 06:59Z
        {13575625260, -14400, "EDT"},  // 2400-03-12 07:01Z
    };
    for (const Case& c : cases) {
        const ZoneAt zone = at(c.seconds);
        EXPECT_EQ(zone.offsetSeconds, c.offset) << c.seconds;
        EXPECT_EQ(zone.abbreviation, c.name) << c.seconds;
    }
}

TEST_F(LocalZone, ExtremeInstantsGiveAnAnswer) {
    for (const std::int64_t seconds : {INT64_MIN, INT64_MIN + 1, INT64_MAX, -(std::int64_t{1} << 41)}) {
        const ZoneAt zone = at(seconds);
        EXPECT_TRUE(zone.offsetSeconds == -18000 || zone.offsetSeconds == -14400 || zone.offsetSeconds == -17762)
            << seconds << " " << zone.offsetSeconds;
    }
}

}  // namespace
}  // namespace orvik::localzone
