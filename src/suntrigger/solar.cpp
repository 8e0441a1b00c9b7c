/*
 * Finds the moment on one day at which the sun's centre reaches a given angle from the zenith. The
 * four event functions share one path: twilight or horizonCrossing picks the zenith angle and
 * widens it for a raised observer, eventOn turns the day into a Julian day, and eventMinutes
 * solves for the time with sunPosition and hourAngle. A day without the event comes back as an
 * empty optional, which twilight and horizonCrossing turn into a failure. No state is kept between
 * calls.
 */
#include "suntrigger/solar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include <fmt/format.h>

#include "base/civil.h"

namespace orvik::suntrigger {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kJulianDayOfEpoch = 2440587.5;  // 1970-01-01T00:00Z
constexpr double kMaxLatitude = 89.8;            // the equations break down at the poles
constexpr double kSunRadius = 16.0 / 60.0;       // apparent radius, degrees
constexpr double kEarthRadius = 6356900.0;       // metres, for the dip of the horizon

double radians(double degrees) { return degrees * kPi / 180.0; }
double degrees(double radians) { return radians * 180.0 / kPi; }

struct SunPosition {
    double declination;     // degrees
    double equationOfTime;  // minutes
};

SunPosition sunPosition(double julianDay) {
    const double t = (julianDay - 2451545.0) / 36525.0;  // Julian century

    const double meanLongitude = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
    const double meanAnomaly = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    const double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);

    const double m = radians(meanAnomaly);
    const double centre = std::sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                          std::sin(2 * m) * (0.019993 - 0.000101 * t) + std::sin(3 * m) * 0.000289;
    const double trueLongitude = meanLongitude + centre;
    const double omega = radians(125.04 - 1934.136 * t);
    const double apparentLongitude = trueLongitude - 0.00569 - 0.00478 * std::sin(omega);

    const double meanObliquity = 23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
    const double obliquity = meanObliquity + 0.00256 * std::cos(omega);

    const double declination = degrees(std::asin(std::sin(radians(obliquity)) * std::sin(radians(apparentLongitude))));

    const double y = std::pow(std::tan(radians(obliquity) / 2), 2);
    const double l0 = radians(meanLongitude);
    const double eq = y * std::sin(2 * l0) - 2 * eccentricity * std::sin(m) +
                      4 * eccentricity * y * std::sin(m) * std::cos(2 * l0) - 0.5 * y * y * std::sin(4 * l0) -
                      1.25 * eccentricity * eccentricity * std::sin(2 * m);
    // eq is an angle in radians; the earth turns one degree in four minutes, so the factor 4 gives
    // minutes.
    return {declination, 4.0 * degrees(eq)};
}

// Hour angle in degrees at which the sun's centre stands at `zenith`; none
// when it never gets there on this day.
std::optional<double> hourAngle(double latitude, double declination, double zenith) {
    const double phi = radians(latitude);
    const double delta = radians(declination);
    // Cosine of the hour angle. With latitude and declination 0 and a zenith of 90 it is 0, so the
    // angle is 90 degrees: six hours either side of noon.
    const double argument =
        (std::cos(radians(zenith)) - std::sin(phi) * std::sin(delta)) / (std::cos(phi) * std::cos(delta));
    // Written as a negation so that NaN is turned away too; acos has no answer outside -1 to 1.
    if (!(argument >= -1.0 && argument <= 1.0)) return std::nullopt;
    return degrees(std::acos(argument));
}

enum class Direction { Rising, Setting };

// Minutes after midnight UTC of the event, refined in a second pass at the
// first pass's moment; none when either pass finds no hour angle.
std::optional<double> eventMinutes(double julianDay, const Observer& observer, double zenith, Direction direction) {
    // Keeps cos(latitude), by which hourAngle divides, clear of zero.
    const double latitude = std::clamp(observer.latitude, -kMaxLatitude, kMaxLatitude);
    // For a zenith of 90.267 (sunrise without dip) this is about 0.52 degrees, so the second pass
    // looks for the centre at about 90.79.
    const double r = refraction(90.0 - zenith);
    const double sign = direction == Direction::Rising ? 1.0 : -1.0;

    SunPosition sun = sunPosition(julianDay);
    std::optional<double> h = hourAngle(latitude, sun.declination, zenith - r);
    if (!h) return std::nullopt;
    // Minute 720 is noon; each degree east makes it 4 minutes earlier, and the hour angle is taken
    // off for rising, added for setting. At 150 east, with an hour angle of 90 and no equation of
    // time, sunrise is 720 - 600 - 360 = -240: 20:00 UTC the day before. Results outside 0 to 1440
    // are therefore normal.
    const double first = 720.0 + 4.0 * (-observer.longitude - sign * *h) - sun.equationOfTime;

    sun = sunPosition(julianDay + first / 1440.0);
    h = hourAngle(latitude, sun.declination, zenith + r);
    if (!h) return std::nullopt;
    return 720.0 + 4.0 * (-observer.longitude - sign * *h) - sun.equationOfTime;
}

// Apparent zenith angle of the sun's centre at solar noon, refraction included.
double noonZenith(double julianDay, const Observer& observer) {
    const double latitude = std::clamp(observer.latitude, -kMaxLatitude, kMaxLatitude);
    const SunPosition atMidnight = sunPosition(julianDay);
    const double noon = 720.0 - 4.0 * observer.longitude - atMidnight.equationOfTime;
    const SunPosition sun = sunPosition(julianDay + noon / 1440.0);
    const double elevation = 90.0 - std::abs(latitude - sun.declination);
    return 90.0 - (elevation + refraction(elevation));
}

// A raised observer sees further down, so the angle to the horizon grows: 1000 metres add about
// 1.02 degrees.
double zenithWithDip(double zenith, const Observer& observer) {
    if (observer.elevation > 0) {
        zenith += degrees(std::acos(kEarthRadius / (kEarthRadius + observer.elevation)));
    }
    return zenith;
}

// Casting a double that does not fit std::int64_t is undefined, so values out of range stick at
// the nearest limit and NaN becomes 0.
std::int64_t minutesToNanos(double minutes) {
    const double nanos = minutes * 6e10;
    constexpr double kLimit = 9223372036854775807.0;  // 2^63
    if (!(nanos < kLimit)) return nanos != nanos ? 0 : std::numeric_limits<std::int64_t>::max();
    if (nanos < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(nanos);  // truncates toward zero
}

// The event on `day`'s calendar day, or none.
std::optional<DateTime> eventOn(const Observer& observer, const DateTime& day, double zenith, Direction direction) {
    const double julianDay = static_cast<double>(civil::floorDiv(day.seconds, kSecondsPerDay)) + kJulianDayOfEpoch;
    const std::optional<double> minutes = eventMinutes(julianDay, observer, zenith, direction);
    if (!minutes) return std::nullopt;
    // The date is the one in the day's own zone, the minutes are UTC: -240 minutes in a zone of
    // +10:00 give 06:00 on that same date.
    const DateTime midnightUtc{calendarDay(day) * kSecondsPerDay, 0, day.zone};
    return addNanos(midnightUtc, minutesToNanos(*minutes));
}

Result<DateTime> twilight(const Observer& observer, const DateTime& day, double depression, Direction direction) {
    // Measured to the sun's centre, so no radius is added: a depression of 6 starts from 96.
    const double zenith = zenithWithDip(90.0 + depression, observer);
    if (auto event = eventOn(observer, day, zenith, direction)) return *event;
    return fail(fmt::format("sun never reaches {} degrees below the horizon, at this location", depression));
}

Result<DateTime> horizonCrossing(const Observer& observer, const DateTime& day, Direction direction) {
    const double zenith = zenithWithDip(90.0 + kSunRadius, observer);
    if (auto event = eventOn(observer, day, zenith, direction)) return *event;
    const double julianDay = static_cast<double>(civil::floorDiv(day.seconds, kSecondsPerDay)) + kJulianDayOfEpoch;
    // Without a crossing the sun stays on one side all day, and its height at noon tells which: at
    // 80 north with a declination of -23 it is about -13 degrees, so below.
    if (noonZenith(julianDay, observer) > 90.0) {
        return fail("sun is always below the horizon on this day, at this location");
    }
    return fail("sun is always above the horizon on this day, at this location");
}

}  // namespace

// Each range of elevation has its own formula, in arc seconds until the return. At elevation 0 the
// polynomial gives 1735, about 0.48 degrees.
double refraction(double elevation) {
    double arcSeconds = 0;
    if (elevation >= 85.0) {
        arcSeconds = 0;
    } else if (elevation > 5.0) {
        const double t = std::tan(radians(elevation));
        arcSeconds = 58.1 / t - 0.07 / (t * t * t) + 0.000086 / std::pow(t, 5);
    } else if (elevation > -0.575) {
        const double e = elevation;
        arcSeconds = 1735.0 + e * (-518.2 + e * (103.4 + e * (-12.79 + e * 0.711)));
    } else {
        // The tangent is negative here, so the minus sign keeps the result positive; at -18
        // degrees it is about 64 arc seconds.
        arcSeconds = -20.774 / std::tan(radians(elevation));
    }
    return arcSeconds / 3600.0;
}

Result<DateTime> dawnTime(const Observer& observer, const DateTime& day, double depression) {
    return twilight(observer, day, depression, Direction::Rising);
}

Result<DateTime> sunriseTime(const Observer& observer, const DateTime& day) {
    return horizonCrossing(observer, day, Direction::Rising);
}

Result<DateTime> sunsetTime(const Observer& observer, const DateTime& day) {
    return horizonCrossing(observer, day, Direction::Setting);
}

Result<DateTime> duskTime(const Observer& observer, const DateTime& day, double depression) {
    return twilight(observer, day, depression, Direction::Setting);
}

}  // namespace orvik::suntrigger
