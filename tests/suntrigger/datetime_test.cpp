// RFC 3339 time stamps in both directions and the zone a parsed time gets.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "suntrigger/datetime.h"
#include "test_zone.h"

namespace orvik::suntrigger {
namespace {

using testing::TestZone;
using Kind = Zone::Kind;

TEST(Rfc3339, ParsesInstantsAndFractions) {
    const TestZone zone("UTC");
    // nanos counts forward from seconds, also before 1970: a quarter past 23:59:59 on 31 December
    // 1969 is -1 s plus 250,000,000 ns, which is -0.75 s.
    struct Case {
        std::string text;
        std::int64_t seconds;
        std::int32_t nanos;
    };
    const std::vector<Case> cases = {
        {"2024-06-21T12:00:00Z", 1718971200, 0},
        {"2024-06-21t12:00:00z", 1718971200, 0},
        {"2024-06-21T13:30:00+01:30", 1718971200, 0},
        {"2024-06-21T07:00:00-05:00", 1718971200, 0},
        {"2024-06-21T12:00:00.5Z", 1718971200, 500'000'000},
        {"2024-06-21T12:00:00.123456789Z", 1718971200, 123'456'789},
        {"2024-06-21T12:00:00.123456789999Z", 1718971200, 123'456'789},  // beyond ns: dropped
        {"1969-12-31T23:59:59.25Z", -1, 250'000'000},
        {"2100-02-28T00:00:00Z", 4107456000, 0},
        {"0000-01-01T00:00:00Z", -62167219200, 0},
        {"9999-12-31T23:59:59Z", 253402300799, 0},
    };
    // The offset is subtracted to reach the instant: 13:30 at +01:30 and 07:00 at -05:00 are both
    // 12:00 UTC, hence the shared 1718971200.
    for (const Case& c : cases) {
        const Result<DateTime> date = parseRfc3339(c.text);
        // Stops the test on a failure, since the lines below dereference the result.
        ASSERT_TRUE(date) << c.text << ": " << date.error().message;
        EXPECT_EQ(date->seconds, c.seconds) << c.text;
        EXPECT_EQ(date->nanos, c.nanos) << c.text;
    }
}

TEST(Rfc3339, RejectsOtherForms) {
    // Most entries differ from an accepted stamp in one place. Days are checked against month and
    // year, so 29 February fails in 2023, and a leap second written as :60 fails as well.
    const std::vector<std::string> rejected = {
        "",
        "2024-06-21",
        "2024-06-21 12:00:00Z",
        "2024-6-21T12:00:00Z",
        "2024-06-21T12:00Z",
        "2024-02-30T00:00:00Z",
        "2023-02-29T00:00:00Z",
        "2024-13-01T00:00:00Z",
        "2024-00-01T00:00:00Z",
        "2024-06-21T24:00:00Z",
        "2024-06-21T12:60:00Z",
        "2024-06-21T12:00:60Z",
        "2024-06-21T12:00:00",
        "2024-06-21T12:00:00+0100",
        "2024-06-21T12:00:00+01",
        "2024-06-21T12:00:00+24:00",
        "2024-06-21T12:00:00+01:60",
        "2024-06-21T12:00:00.Z",
        "2024-06-21T12:00:00Zx",
        " 2024-06-21T12:00:00Z",
        "+2024-06-21T12:00:00Z",
        "20245-06-21T12:00:00Z",
        "2024-06-21T12:00:00,5Z",
    };
    for (const std::string& text : rejected) {
        EXPECT_FALSE(parseRfc3339(text)) << text;
    }
}

TEST(Rfc3339, ZoneIsUtcLocalOrFixed) {
    // Berlin is at +01:00 in January and +02:00 in July, so the same offset is Local in one season
    // and Fixed in the other.
    const TestZone zone("Europe/Berlin");
    struct Case {
        std::string text;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"2024-01-15T12:00:00Z", Kind::Utc},        {"2024-01-15T12:00:00+00:00", Kind::Fixed},
        {"2024-01-15T12:00:00+01:00", Kind::Local}, {"2024-01-15T12:00:00+02:00", Kind::Fixed},
        {"2024-07-15T12:00:00+02:00", Kind::Local}, {"2024-07-15T12:00:00+01:00", Kind::Fixed},
        {"2024-07-15T12:00:00+05:30", Kind::Fixed}, {"2100-07-15T12:00:00+02:00", Kind::Local},  // beyond 32-bit time_t
        {"2100-01-15T12:00:00+01:00", Kind::Local},
    };
    // The offset is compared with the local one at the parsed instant, not with today's. A written
    // Z gives Utc, while +00:00 gives Fixed although both mean the same offset.
    for (const Case& c : cases) {
        const Result<DateTime> date = parseRfc3339(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_EQ(date->zone.kind, c.kind) << c.text;
        // A zero offset prints as Z whatever its kind, so +00:00 does not come back as written.
        // The first 19 characters are the date and time up to the seconds, to which the Z is
        // added.
        EXPECT_EQ(formatRfc3339Seconds(*date), c.kind == Kind::Utc          ? c.text
                                               : c.text.ends_with("+00:00") ? c.text.substr(0, 19) + "Z"
                                                                            : c.text);
    }
}

TEST(Rfc3339, FormatsWholeSecondsInTheOwnZone) {
    const TestZone zone("Europe/Berlin");
    struct Case {
        DateTime date;
        std::string text;
    };
    // Fixed offsets are in seconds east of UTC: -12600 is -03:30, turning 06:01:25 into 02:31:25.
    // The last case is half a second before 1970 and still prints 23:59:59, because its seconds
    // are already rounded down to -1.
    const std::vector<Case> cases = {
        {{1718949685, 900'000'000, Zone::utc()}, "2024-06-21T06:01:25Z"},  // truncated, not rounded
        {{1718949685, 999'999'999, Zone::fixed(0)}, "2024-06-21T06:01:25Z"},
        {{1718949685, 0, Zone::fixed(-12600)}, "2024-06-21T02:31:25-03:30"},
        {{1718949685, 0, Zone::fixed(20700)}, "2024-06-21T11:46:25+05:45"},
        {{1718949685, 0, Zone::local()}, "2024-06-21T08:01:25+02:00"},
        {{4104451200, 0, Zone::local()}, "2100-01-24T06:20:00+01:00"},
        {{-2208988800, 0, Zone::utc()}, "1900-01-01T00:00:00Z"},
        {{-1, 500'000'000, Zone::utc()}, "1969-12-31T23:59:59Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatRfc3339Seconds(c.date), c.text);
}

// The whole 64-bit nanosecond range adds without overflow (the sanitizer
// build stops at any); seconds saturate at the ends of their range.
TEST(ElapsedTime, AddsTheWholeNanosecondRange) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        DateTime from;
        std::int64_t nanos;
        std::int64_t seconds;
        std::int32_t nanosAfter;
    };
    // The remainder is kept from 0 to 999,999,999, so negative sums borrow a second: kMin ns is
    // -9,223,372,037 s plus 145,224,192 ns. In the third case 999,999,999 + 854,775,807 carries
    // one second and leaves 854,775,806. When the seconds saturate, the nanoseconds still hold the
    // remainder of the plain sum.
    const std::vector<Case> cases = {
        {{0, 0, Zone::utc()}, kMin, -9'223'372'037, 145'224'192},
        {{0, 0, Zone::utc()}, kMax, 9'223'372'036, 854'775'807},
        {{0, 999'999'999, Zone::utc()}, kMax, 9'223'372'037, 854'775'806},
        {{10, 0, Zone::utc()}, -1, 9, 999'999'999},
        {{10, 1, Zone::utc()}, -1, 10, 0},
        {{10, 999'999'999, Zone::utc()}, 1, 11, 0},
        {{kMax, 999'999'999, Zone::utc()}, kMax, kMax, 854'775'806},
        {{kMin, 0, Zone::utc()}, kMin, kMin, 145'224'192},
    };
    for (const Case& c : cases) {
        const DateTime sum = addNanos(c.from, c.nanos);
        EXPECT_EQ(sum.seconds, c.seconds) << c.from.seconds << " + " << c.nanos << " ns";
        EXPECT_EQ(sum.nanos, c.nanosAfter) << c.from.seconds << " + " << c.nanos << " ns";
    }
    // One step past each end is held at that end, and a step back inward from the end counts as
    // usual.
    EXPECT_EQ(addSeconds({kMax - 1, 0, Zone::utc()}, 2).seconds, kMax);
    EXPECT_EQ(addSeconds({kMin + 1, 0, Zone::utc()}, -2).seconds, kMin);
    EXPECT_EQ(addSeconds({kMax, 0, Zone::utc()}, -1).seconds, kMax - 1);
}

}  // namespace
}  // namespace orvik::suntrigger
