#pragma once
// Solar event times after the NOAA Solar Calculator equations.
//
// Each operation looks at the calendar day of the date-time it is given (read
// in that date-time's zone) and returns midnight UTC of that date plus the
// computed minutes, in the given date-time's zone. The sun's position is taken
// from the Julian day at 0h UTC of the given instant's UTC date.
#include "base/result.h"
#include "suntrigger/datetime.h"

namespace orvik::suntrigger {

struct Observer {
    double latitude = 0;   // degrees, north positive; clamped to +-89.8
    double longitude = 0;  // degrees, east positive
    double elevation = 0;  // metres; only heights above 0 lower the horizon
};

// Morning moment the sun's centre rises to `depression` degrees below the horizon.
Result<DateTime> dawnTime(const Observer& observer, const DateTime& day, double depression);
// Moment the sun's upper edge rises above the horizon.
Result<DateTime> sunriseTime(const Observer& observer, const DateTime& day);
// Moment the sun's upper edge sinks below the horizon.
Result<DateTime> sunsetTime(const Observer& observer, const DateTime& day);
// Evening moment the sun's centre sinks to `depression` degrees below the horizon.
Result<DateTime> duskTime(const Observer& observer, const DateTime& day, double depression);

// Atmospheric refraction, in degrees, at a true elevation angle in degrees.
double refraction(double elevation);

}  // namespace orvik::suntrigger
