// The solar calculator against reference times computed by a separate
// implementation of the NOAA spreadsheet (tests/data/suntrigger/
// noaa_reference.py), and against published almanac times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "suntrigger/datetime.h"
#include "suntrigger/solar.h"
#include "test_paths.h"
#include "test_zone.h"

namespace orvik::suntrigger {
namespace {

using testing::TestZone;

// One row of the reference table. references() fills it from the CSV, compute() turns `kind` into
// a calculator call, and the table test compares the outcome with `expected`, which holds either a
// decimal count of nanoseconds since the epoch or the text of the error the calculator must
// return.
struct Reference {
    std::string name, kind, time, expected;
    double lat = 0, lon = 0, elev = 0;
};

// Splits one CSV line; fields may be double-quoted (no quotes inside).
std::vector<std::string> csvFields(const std::string& line) {
    // Starting with one empty field lets the loop append at once, and a trailing comma leaves an
    // empty last field: `a,` gives "a" and "".
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<Reference> references() {
    std::ifstream in(std::string(ORVIK_TEST_DATA) + "/suntrigger/reference_events.csv");
    std::vector<Reference> rows;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        const std::vector<std::string> f = csvFields(line);
        // Blank or malformed lines are dropped silently, and a file that can't be opened yields no
        // rows at all; the row count check in the table test catches both.
        if (f.size() != 7) continue;
        // The strings come first because aggregate initialization follows the member order of
        // Reference, not the column order, which is name, latitude, longitude, elevation, kind,
        // time, expected.
        rows.push_back({f[0], f[4], f[5], f[6], std::stod(f[1]), std::stod(f[2]), std::stod(f[3])});
    }
    return rows;
}

// Maps the table's event names to calculator calls; 18, 12 and 6 are the sun's depression below
// the horizon in degrees. An unknown name becomes an error, so a misspelled row fails its test
// instead of being skipped.
Result<DateTime> compute(const std::string& kind, const Observer& observer, const DateTime& day) {
    if (kind == "astronomical dawn") return dawnTime(observer, day, 18);
    if (kind == "nautical dawn") return dawnTime(observer, day, 12);
    if (kind == "dawn") return dawnTime(observer, day, 6);
    if (kind == "sunrise") return sunriseTime(observer, day);
    if (kind == "sunset") return sunsetTime(observer, day);
    if (kind == "dusk") return duskTime(observer, day, 6);
    if (kind == "nautical dusk") return duskTime(observer, day, 12);
    if (kind == "astronomical dusk") return duskTime(observer, day, 18);
    return fail("unknown kind " + kind);
}

// Microseconds since the epoch, floored.
std::int64_t microsSinceEpoch(const DateTime& date) { return date.seconds * 1'000'000 + date.nanos / 1000; }

TEST(SolarCalculator, MatchesTheReferenceImplementation) {
    const TestZone zone("UTC");  // the table's offsets stay fixed zones
    const std::vector<Reference> rows = references();
    ASSERT_GE(rows.size(), 40u);
    for (const Reference& row : rows) {
        SCOPED_TRACE(row.name + " / " + row.kind + " / " + row.time);
        const Result<DateTime> day = parseRfc3339(row.time);
        ASSERT_TRUE(day) << day.error().message;
        const Result<DateTime> event = compute(row.kind, {row.lat, row.lon, row.elev}, *day);
        const bool isInstant = !row.expected.empty() && row.expected.find(' ') == std::string::npos;
        if (!isInstant) {
            ASSERT_FALSE(event) << formatRfc3339Seconds(*event);
            EXPECT_EQ(event.error().message, row.expected);
            continue;
        }
        ASSERT_TRUE(event) << event.error().message;
        EXPECT_EQ(event->zone, day->zone);
        // Expected nanoseconds may exceed 64 bits (year 9999): compare in microseconds.
        const std::string& ns = row.expected;
        const std::int64_t expectedMicros =
            std::stoll(ns.substr(0, ns.size() - 3)) - (ns[0] == '-' && ns.substr(ns.size() - 3) != "000" ? 1 : 0);
        const std::int64_t difference = microsSinceEpoch(*event) - expectedMicros;
        EXPECT_LE(difference < 0 ? -difference : difference, 2) << formatRfc3339Seconds(*event);
    }
}

// Rounded times published for these places and days (minutes, in UTC).
TEST(SolarCalculator, AgreesWithAlmanacTimesWithinTwoMinutes) {
    struct Case {
        Observer observer;
        std::string day, kind, published;
    };
    const std::vector<Case> cases = {
        {{51.5074, -0.1278, 0}, "2024-06-21T12:00:00Z", "sunrise", "2024-06-21T03:43:00Z"},
        {{51.5074, -0.1278, 0}, "2024-06-21T12:00:00Z", "sunset", "2024-06-21T20:21:00Z"},
        {{40.7128, -74.0060, 0}, "2024-12-21T12:00:00Z", "sunrise", "2024-12-21T12:16:00Z"},
        {{40.7128, -74.0060, 0}, "2024-12-21T12:00:00Z", "sunset", "2024-12-21T21:32:00Z"},
    };
    for (const Case& c : cases) {
        const Result<DateTime> event = compute(c.kind, c.observer, *parseRfc3339(c.day));
        ASSERT_TRUE(event);
        const std::int64_t published = parseRfc3339(c.published)->seconds;
        // The tolerance is in seconds, and the fraction of the computed second is ignored.
        EXPECT_NEAR(static_cast<double>(event->seconds), static_cast<double>(published), 120.0) << c.published;
    }
}

TEST(SolarCalculator, LatitudeIsClampedToNearThePoles) {
    const DateTime day = *parseRfc3339("2024-03-25T12:00:00Z");
    for (const double latitude : {90.0, 1000.0}) {
        const Result<DateTime> clamped = sunsetTime({latitude, 0, 0}, day);
        const Result<DateTime> edge = sunsetTime({89.8, 0, 0}, day);
        // Both calls must agree on whether a sunset exists; if neither finds one, the errors must
        // match too.
        ASSERT_EQ(clamped.has_value(), edge.has_value());
        if (!clamped) {
            EXPECT_EQ(clamped.error(), edge.error());
        }
    }
    // Summer twilight near the pole: the clamped latitude decides.
    const DateTime june = *parseRfc3339("2024-06-21T12:00:00Z");
    // Calling error() relies on both calls failing: in June the sun stays about 23 degrees below
    // the horizon at the south pole, so it never crosses 18.
    EXPECT_EQ(duskTime({-90, 0, 0}, june, 18).error(), duskTime({-89.8, 0, 0}, june, 18).error());
}

TEST(SolarCalculator, ResultKeepsTheGivenZoneAndDay) {
    const TestZone zone("Europe/Berlin");
    // The local calendar day, not the UTC one, names the day of the event.
    const DateTime lateEvening = *parseRfc3339("2024-06-21T23:30:00+02:00");
    ASSERT_EQ(lateEvening.zone.kind, Zone::Kind::Local);
    const Result<DateTime> sunrise = sunriseTime({52.52, 13.405, 0}, lateEvening);
    ASSERT_TRUE(sunrise);
    EXPECT_EQ(sunrise->zone.kind, Zone::Kind::Local);
    EXPECT_EQ(formatRfc3339Seconds(*sunrise).substr(0, 14), "2024-06-21T04:");
    EXPECT_TRUE(formatRfc3339Seconds(*sunrise).ends_with("+02:00"));
}

TEST(SolarCalculator, RefractionFollowsTheNoaaApproximation) {
    EXPECT_EQ(refraction(85.0), 0.0);
    EXPECT_EQ(refraction(89.9), 0.0);
    // Each formula gives arcseconds, hence the division by 3600 to get degrees. At zero elevation
    // only the polynomial's constant term remains, about 0.48 degrees.
    EXPECT_NEAR(refraction(0.0), 1735.0 / 3600, 1e-12);
    EXPECT_NEAR(refraction(-0.8333), -20.774 / std::tan(-0.8333 * std::numbers::pi / 180) / 3600, 1e-12);
    // The tangent of 45 degrees is 1, so the three terms of the series reduce to their bare
    // coefficients.
    EXPECT_NEAR(refraction(45.0), (58.1 - 0.07 + 0.000086) / 3600, 1e-12);
}

}  // namespace
}  // namespace orvik::suntrigger
