// The search for the next event and the answer it prints.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "suntrigger/next.h"
#include "suntrigger/solar.h"
#include "test_zone.h"

namespace orvik::suntrigger {
namespace {

using testing::TestZone;

const Observer kLondon{51.5074, -0.1278, 0};

// RFC 3339 with all nine fraction digits, for questions at an exact instant.
std::string withNanos(const DateTime& date) {
    const std::string seconds = formatRfc3339Seconds(date);
    return seconds.substr(0, 19) + fmt::format(".{:09}", date.nanos) + seconds.substr(19);
}

std::string question(const std::string& at, const Observer& where, const std::string& time, int offset = 0,
                     int limit = 0) {
    return fmt::format(R"({{"at":"{}","lat":{},"long":{},"elev":{},"time":"{}","offset":{},"limit":{}}})", at,
                       where.latitude, where.longitude, where.elevation, time, offset, limit);
}

std::string quoted(const DateTime& date) { return "\"" + formatRfc3339Seconds(date) + "\""; }

// The answer, or the failure text behind "failure: ".
std::string ask(const std::string& json) {
    const Result<std::string> answer = NextTime(json);
    return answer ? *answer : "failure: " + answer.error().message;
}

class NextTimeTest : public ::testing::Test {
protected:
    TestZone zone_{"Europe/Berlin"};
    const DateTime day_ = *parseRfc3339("2024-06-21T12:00:00Z");
    const DateTime sunrise_ = *sunriseTime(kLondon, day_);
    const DateTime sunset_ = *sunsetTime(kLondon, day_);
    const DateTime nextSunrise_ = *sunriseTime(kLondon, addSeconds(day_, kSecondsPerDay));
    const DateTime nextSunset_ = *sunsetTime(kLondon, addSeconds(day_, kSecondsPerDay));
};

TEST_F(NextTimeTest, ReferenceTimeIsOneSecondAfterTheGivenTime) {
    ASSERT_EQ(formatRfc3339Seconds(sunrise_), "2024-06-21T03:43:33Z");
    struct Case {
        std::int64_t nanosBeforeSunrise;
        DateTime expected;
    };
    const std::vector<Case> cases = {
        {0, nextSunrise_},              // at the event itself
        {500'000'000, nextSunrise_},    // half a second before
        {1'000'000'000, nextSunrise_},  // reference exactly at the event: not after it
        {1'000'000'001, sunrise_},      // reference just before the event
        {3600 * kNanosPerSecond, sunrise_},
    };
    for (const Case& c : cases) {
        const std::string time = withNanos(addNanos(sunrise_, -c.nanosBeforeSunrise));
        EXPECT_EQ(ask(question("sunrise", kLondon, time)), quoted(c.expected)) << time;
    }
}

TEST_F(NextTimeTest, AnswerFedBackGivesTheFollowingDays) {
    std::string time = "2024-06-21T00:00:00Z";
    std::vector<std::string> answers;
    for (int i = 0; i < 3; ++i) {
        const std::string answer = ask(question("sunset limit", kLondon, time));
        ASSERT_EQ(answer.front(), '"') << answer;
        time = answer.substr(1, answer.size() - 2);
        answers.push_back(time.substr(0, 11));
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"2024-06-21T", "2024-06-22T", "2024-06-23T"}));
}

TEST_F(NextTimeTest, OffsetAndLimit) {
    const DateTime beforeSunrise = addSeconds(sunrise_, -600 - 1);  // reference 10 minutes before
    const DateTime afterSunset = addSeconds(sunset_, 600 - 1);      // reference 10 minutes after
    struct Case {
        std::string at;
        DateTime time;
        int offset, limit;
        DateTime expected;
    };
    const std::vector<Case> cases = {
        {"sunrise", beforeSunrise, -1800, 0, addSeconds(nextSunrise_, -1800)},
        {"sunrise", beforeSunrise, -1800, 1, addSeconds(nextSunrise_, -1800)},
        {"sunrise", beforeSunrise, -300, 0, addSeconds(sunrise_, -300)},
        {"sunrise", beforeSunrise, 0, 0, sunrise_},
        {"sunset", afterSunset, 1800, 0, addSeconds(nextSunset_, 1800)},
        {"sunset", afterSunset, 1800, 1, addSeconds(sunset_, 1800)},
        {"sunset", afterSunset, 1800, -1, addSeconds(sunset_, 1800)},
        {"sunset", afterSunset, 0, 1, nextSunset_},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(question(c.at, kLondon, withNanos(c.time), c.offset, c.limit)), quoted(c.expected))
            << c.at << " offset " << c.offset << " limit " << c.limit;
    }
}

TEST_F(NextTimeTest, NoCandidateWithin366DaysIsBeyondRange) {
    for (const char* at : {"astronomical dawn", "nautical dawn", "dawn", "sunrise", "sunset", "dusk", "nautical dusk",
                           "astronomical dusk"}) {
        EXPECT_EQ(ask(question(at, {0, 0, 0}, "2024-06-21T12:00:00Z", -400 * 86400)), "failure: beyond range") << at;
        EXPECT_EQ(ask(question(at, {0, 0, 0}, "2024-06-21T12:00:00Z", -400 * 86400, 1)), "failure: beyond range") << at;
    }
    // The last day examined is 365 days after the first: an offset of
    // minus 365 days still finds an event, minus 366 days does not.
    EXPECT_EQ(ask(question("sunrise", {0, 0, 0}, "2024-06-21T00:00:00Z", -364 * 86400)).substr(0, 12), "\"2024-06-21T");
    EXPECT_EQ(ask(question("sunrise", {0, 0, 0}, "2024-06-21T00:00:00Z", -365 * 86400)).substr(0, 12), "\"2024-06-21T");
    EXPECT_EQ(ask(question("sunrise", {0, 0, 0}, "2024-06-21T00:00:00Z", -366 * 86400)), "failure: beyond range");
}

// Far outside the longitudes of the earth the event's minutes exceed what
// 64 bits of nanoseconds hold: the time saturates (no overflow, which the
// sanitizer build stops at) and the search ends in one of its own failures.
TEST_F(NextTimeTest, LongitudeFarOutOfRangeSaturates) {
    EXPECT_EQ(ask(R"({"long":237000006})"), "failure: beyond range");
    EXPECT_EQ(ask(R"({"long":237000006,"time":"2024-06-21T12:00:00Z"})"), "failure: beyond range");
    const std::string east = ask(R"({"long":-237000006,"time":"2024-06-21T12:00:00Z"})");
    EXPECT_EQ(east, "\"2316-09-30T23:47:16Z\"");  // 2^63 ns after the first day's midnight
}

TEST_F(NextTimeTest, DayWithoutTheEventEndsTheSearch) {
    const Observer svalbard{78.2232, 15.6267, 0};
    struct Case {
        std::string at;
        Observer where;
        std::string time;
        int offset;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"sunrise", svalbard, "2024-12-21T12:00:00Z", 0,
         "sun is always below the horizon on this day, at this location"},
        {"sunset", svalbard, "2025-02-10T12:00:00Z", 0,
         "sun is always below the horizon on this day, at this location"},
        {"sunrise", svalbard, "2024-06-21T12:00:00Z", 0,
         "sun is always above the horizon on this day, at this location"},
        {"astronomical dawn",
         {60, 10, 0},
         "2024-06-21T12:00:00Z",
         0,
         "sun never reaches 18 degrees below the horizon, at this location"},
        {"nautical dusk",
         {60, 10, 0},
         "2024-06-21T12:00:00Z",
         0,
         "sun never reaches 12 degrees below the horizon, at this location"},
        {"dawn", svalbard, "2024-06-21T12:00:00Z", 0,
         "sun never reaches 6 degrees below the horizon, at this location"},
        {"sunrise",
         {90, 0, 0},
         "2024-06-21T12:00:00Z",
         0,
         "sun is always above the horizon on this day, at this location"},
        // Days with sunrises are passed over until the first day without one,
        // 24 October, whose noon sun still shows just above the horizon.
        {"sunrise", svalbard, "2024-10-10T12:00:00Z", -30 * 86400,
         "sun is always above the horizon on this day, at this location"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(question(c.at, c.where, c.time, c.offset)), "failure: " + c.failure) << c.at << " " << c.time;
    }
}

TEST_F(NextTimeTest, AnswerIsInTheZoneOfTheQuestion) {
    const Observer berlin{52.52, 13.405, 34};
    struct Case {
        std::string at, time, answerPrefix, answerZone;
    };
    const std::vector<Case> cases = {
        {"sunset", "2024-06-21T12:00:00Z", "\"2024-06-21T19:", "Z\""},
        {"sunset", "2024-06-21T12:00:00+00:00", "\"2024-06-21T19:", "Z\""},
        // The event of the zone's calendar day, 21 June, read at +05:30.
        {"sunset", "2024-06-21T12:00:00+05:30", "\"2024-06-22T01:", "+05:30\""},
        {"sunset", "2024-06-21T12:00:00-03:00", "\"2024-06-21T16:", "-03:00\""},
        {"sunset", "2024-06-21T12:00:00+02:00", "\"2024-06-21T21:", "+02:00\""},  // local summer time
        // Local zone: the answer after the change to summer time carries the new offset.
        {"sunrise", "2024-03-30T12:00:00+01:00", "\"2024-03-31T06:", "+02:00\""},
        {"sunrise", "2024-10-26T12:00:00+02:00", "\"2024-10-27T06:", "+01:00\""},
        // 24 hours after 23:30 CET is 00:30 CEST: the cursor passes over 31 March.
        {"sunrise", "2024-03-30T23:30:00+01:00", "\"2024-04-01T06:", "+02:00\""},
        // Local rules hold beyond 2038.
        {"sunset", "2100-07-01T12:00:00+02:00", "\"2100-07-01T21:", "+02:00\""},
        {"sunset", "2100-12-01T12:00:00+01:00", "\"2100-12-01T15:", "+01:00\""},
        {"dusk", "9999-12-31T12:00:00+01:00", "\"9999-12-31T16:", "+01:00\""},
    };
    for (const Case& c : cases) {
        const std::string answer = ask(question(c.at, berlin, c.time));
        EXPECT_TRUE(answer.starts_with(c.answerPrefix) && answer.ends_with(c.answerZone)) << c.time << " -> " << answer;
        EXPECT_EQ(answer.size(), c.answerZone == "Z\"" ? 22u : 27u) << answer;
    }
}

TEST_F(NextTimeTest, AnswerBeyondYear9999Fails) {
    EXPECT_EQ(ask(question("sunrise", {0, 0, 0}, "9999-12-31T12:00:00Z")), "failure: year outside of range [0,9999]");
}

TEST(NextTimeNow, WithoutTimeStartsFromTheClockInTheLocalZone) {
    const TestZone zone("Asia/Kolkata");
    const DateTime before = now();
    const std::string answer = ask("{}");
    ASSERT_EQ(answer.size(), 27u) << answer;
    EXPECT_TRUE(answer.ends_with("+05:30\"")) << answer;
    const DateTime found = *parseRfc3339(answer.substr(1, 25));
    EXPECT_TRUE(isAfter(found, addSeconds(before, -1)));          // printed without its fraction
    EXPECT_FALSE(isAfter(found, addSeconds(before, 2 * 86400)));  // astronomical dawn at 0, 0: daily
}

TEST(NextTimeFailures, MalformedQuestionComputesNothing) {
    EXPECT_EQ(ask(R"({"at":"Sunrise","time":"2024-06-21T12:00:00Z"})"), "failure: [At] unknown string value:Sunrise");
    for (const char* json : {"", R"({"at":3})", R"({"offset":1.5})", R"({"offset":"1"})", R"({"limit":true})",
                             R"({"time":"2024-06-21T12:00:00"})", "[]"}) {
        EXPECT_TRUE(ask(json).starts_with("failure: ")) << json;
    }
}

}  // namespace
}  // namespace orvik::suntrigger
