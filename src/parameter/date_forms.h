#pragma once
// Date texts a parameter may hold: RFC 3339, RFC 1123, RFC 822, RFC 850, the
// C library and Unix date command forms, plain dates, clock times and
// syslog-style stamps, tried in a fixed order.
#include <optional>
#include <string_view>

#include "plist/value.h"

namespace orvik::parameter {

// The first form that accepts the whole text decides; nullopt when none does.
// Zone abbreviations are looked up in the local zone's rules.
std::optional<plist::Date> parseDateText(std::string_view text);

}  // namespace orvik::parameter
