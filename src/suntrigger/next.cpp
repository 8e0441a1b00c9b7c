#include "suntrigger/next.h"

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

}  // namespace

Result<DateTime> nextTime(const Parameters& parameters) {
    const Observer observer{parameters.Lat, parameters.Long, parameters.Elev};
    const DateTime reference = parameters.Time ? *parameters.Time : now();
    const DateTime horizon = addSeconds(reference, kDaysSearched * kSecondsPerDay);
    DateTime cursor = reference;
    while (true) {
        ORVIK_TRY(DateTime event, eventOn(parameters.At, observer, cursor));
        if (parameters.Limit != 0 || isAfter(event, reference)) {
            const DateTime candidate = addSeconds(event, parameters.Offset);
            if (isAfter(candidate, reference)) return candidate;
        }
        // Elapsed time: across a daylight-saving change the wall clock shifts.
        cursor = addSeconds(cursor, kSecondsPerDay);
        if (isAfter(cursor, horizon)) return fail("beyond range");
    }
}

Result<std::string> NextTime(std::string_view input) {
    ORVIK_TRY(Parameters parameters, decodeParameters(input));
    // One second past the base: an answer fed back as the next question's
    // time (printed without its fraction) then finds the following event.
    parameters.Time = addSeconds(parameters.Time ? *parameters.Time : now(), 1);

    ORVIK_TRY(DateTime found, nextTime(parameters));
    const std::string text = formatRfc3339Seconds(found);
    if (text.empty()) return fail("year outside of range [0,9999]");
    return "\"" + text + "\"";
}

}  // namespace orvik::suntrigger
