#pragma once
// An instant and the zone it is read in: what date parameters, property-list
// dates, the solar search and the local zone rules share.
#include <cstdint>
#include <string>
#include <utility>

namespace orvik {

inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// The zone a date is read in: UTC, the system's local zone (with its
// daylight-saving rules) or a fixed offset, optionally carrying an
// abbreviation ("CET" read from a date text the local rules don't know).
struct Zone {
    enum class Kind : std::uint8_t { Utc, Local, Fixed };
    Kind kind = Kind::Utc;
    std::int32_t offsetSeconds = 0;  // Fixed only
    std::string name;                // Fixed only; may be empty

    static Zone utc() { return {}; }
    static Zone local() { return {Kind::Local, 0, {}}; }
    static Zone fixed(std::int32_t offset, std::string abbreviation = {}) {
        return {Kind::Fixed, offset, std::move(abbreviation)};
    }
    friend bool operator==(const Zone&, const Zone&) = default;
};

// An instant with nanosecond precision: seconds since 1970-01-01T00:00:00Z
// (negative before it) plus 0..999'999'999 nanoseconds, read in `zone`.
struct Date {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
    Zone zone;

    // Same instant, whatever the zone.
    bool sameInstant(const Date& other) const { return seconds == other.seconds && nanos == other.nanos; }
    friend bool operator==(const Date&, const Date&) = default;
};

}  // namespace orvik
