/*
 * Converts solar event kinds to and from text through one table. String uses the number as an
 * index, SetString searches for the text to recover that index and then tries the aliases, and the
 * marshalling pair forwards to these two.
 */
#include "suntrigger/at.h"

#include <array>
#include <utility>

#include "base/display.h"

namespace orvik::suntrigger {
namespace {

// Order must match the enum in At, since the index is the value: "sunset" at index 4 is
// At::Sunset.
constexpr std::array<std::string_view, 8> kCanonical = {
    "astronomical dawn", "nautical dawn", "dawn", "sunrise", "sunset", "dusk", "nautical dusk", "astronomical dusk",
};

// Read only by SetString, so "night end" is stored as 0 and comes back from String as
// "astronomical dawn".
constexpr std::array<std::pair<std::string_view, std::int32_t>, 4> kAliases = {{
    {"night end", At::AstronomicalDawn},
    {"night begin", At::AstronomicalDusk},
    {"sunrise limit", At::Sunrise},
    {"sunset limit", At::Sunset},
}};

}  // namespace

Result<std::string> At::String() const {
    // The constructor takes any number, so the index is checked here.
    if (value < 0 || value >= static_cast<std::int32_t>(kCanonical.size())) {
        return fail("unimplemented String() case for At");
    }
    return std::string(kCanonical[static_cast<std::size_t>(value)]);
}

Result<std::string> At::MarshalText() const { return String(); }

Result<void> At::SetString(std::string_view text) {
    for (std::size_t i = 0; i < kCanonical.size(); ++i) {
        if (text == kCanonical[i]) {
            value = static_cast<std::int32_t>(i);
            return {};
        }
    }
    for (const auto& [alias, kind] : kAliases) {
        if (text == alias) {
            value = kind;
            return {};
        }
    }
    return fail("[At] unknown string value:" + display::excerpt(text));
}

Result<void> At::UnmarshalText(std::span<const std::uint8_t> bytes) {
    return SetString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace orvik::suntrigger
