#pragma once
// The build's version and the identity derived from it (the HTTP User-Agent).
#include <string_view>

#define ORVIK_VERSION "5.10.0"

namespace orvik {

inline constexpr std::string_view kVersion = ORVIK_VERSION;
// "halvane.orvik/5.10.0": sent as User-Agent by the HTTP parameter sources.
inline constexpr std::string_view kIdentity = "halvane.orvik/" ORVIK_VERSION;
// The line printed by "-version".
inline constexpr std::string_view kVersionLine = "halvane.orvik v" ORVIK_VERSION "\n";

}  // namespace orvik
