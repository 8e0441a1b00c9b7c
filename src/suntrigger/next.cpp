#include "suntrigger/next.h"

#include "base/civil.h"
#include "suntrigger/solar.h"

namespace orvik::suntrigger {
namespace {

constexpr std::int64_t kDaysSearched = 365;  // steps after the first day

// The event of the given kind on the calendar day of `day`.
Result<DateTime> eventOn(At at, const Observer& observer, const DateTime& day) {
    switch (at.value) {
        case At::AstronomicalDawn: return dawnTime(observer, day, 18);
        case At::NauticalDawn: return dawnTime(observer, day, 12);
        case At::Dawn: return dawnTime(observer, day, 6);
        case At::Sunrise: return sunriseTime(observer, day);
        case At::Sunset: return sunsetTime(observer, day);
        case At::Dusk: return duskTime(observer, day, 6);
        case At::NauticalDusk: return duskTime(observer, day, 12);
        case At::AstronomicalDusk: return duskTime(observer, day, 18);
    }
    return fail(at.String().error());
}

// Years an RFC 3339 time stamp can hold.
bool hasFourDigitYear(const DateTime& date) {
    const std::int64_t days = civil::floorDiv(date.seconds + zoneOffset(date), kSecondsPerDay);
    const std::int64_t year = civil::civilFromDays(days).year;
    return year >= 0 && year <= 9999;
}

}  // namespace

Result<DateTime> nextTime(const Parameters& parameters) {
    const Observer observer{parameters.Lat, parameters.Long, parameters.Elev};
    const DateTime reference = parameters.Time ? *parameters.Time : now();
    const DateTime horizon = addSeconds(reference, kDaysSearched * kSecondsPerDay);
    DateTime cursor = reference;
    while (true) {
        Result<DateTime> event = eventOn(parameters.At, observer, cursor);
        if (!event) return fail(event.error());
        if (parameters.Limit != 0 || isAfter(*event, reference)) {
            const DateTime candidate = addSeconds(*event, parameters.Offset);
            if (isAfter(candidate, reference)) return candidate;
        }
        // Elapsed time: across a daylight-saving change the wall clock shifts.
        cursor = addSeconds(cursor, kSecondsPerDay);
        if (isAfter(cursor, horizon)) return fail("beyond range");
    }
}

Result<std::string> NextTime(std::string_view input) {
    Result<Parameters> parameters = decodeParameters(input);
    if (!parameters) return fail(parameters.error());
    // One second past the base: an answer fed back as the next question's
    // time (printed without its fraction) then finds the following event.
    parameters->Time = addSeconds(parameters->Time ? *parameters->Time : now(), 1);

    Result<DateTime> found = nextTime(*parameters);
    if (!found) return fail(found.error());
    if (!hasFourDigitYear(*found)) return fail("year outside of range [0,9999]");
    return "\"" + formatRfc3339Seconds(*found) + "\"";
}

}  // namespace orvik::suntrigger
