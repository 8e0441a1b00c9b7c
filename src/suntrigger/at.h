#pragma once
// The kinds of solar event a trigger can wait for, and their text forms.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvik::suntrigger {

// One of eight solar events, numbered from morning to evening. The zero value
// is astronomical dawn.
struct At {
    enum : std::int32_t {
        AstronomicalDawn = 0,
        NauticalDawn = 1,
        Dawn = 2,  // civil dawn
        Sunrise = 3,
        Sunset = 4,
        Dusk = 5,  // civil dusk
        NauticalDusk = 6,
        AstronomicalDusk = 7,
    };

    std::int32_t value = AstronomicalDawn;

    constexpr At() = default;
    constexpr At(std::int32_t v) : value(v) {}  // NOLINT: a kind is its number

    // The canonical text ("astronomical dawn" .. "astronomical dusk").
    Result<std::string> String() const;
    Result<std::string> MarshalText() const;

    // Accepts the eight canonical texts and "night end", "night begin",
    // "sunrise limit", "sunset limit", byte for byte. Unchanged on failure.
    Result<void> SetString(std::string_view text);
    Result<void> UnmarshalText(std::span<const std::uint8_t> bytes);

    friend constexpr bool operator==(At, At) = default;
};

}  // namespace orvik::suntrigger
