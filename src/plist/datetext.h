#pragma once
// Conversions of dates to and from the forms the encoders use.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "plist/value.h"

namespace orvik::plist::datetext {

// Seconds since 2001-01-01T00:00:00Z, the binary form's reference date.
double toReferenceSeconds(const Date& date);
std::optional<Date> fromReferenceSeconds(double seconds);

// Writes "2024-03-09T07:30:00Z" at `out` (kIsoUtcSize bytes): UTC, whole
// seconds (a fraction is dropped). Years outside 0..9999 have no such form:
// nullptr, nothing written. Otherwise the position after it.
inline constexpr std::size_t kIsoUtcSize = 20;
char* writeIsoUtc(char* out, const Date& date);
// Whether the date has that form.
bool hasIsoUtc(const Date& date);
// Reads the form above; a fraction of a second is accepted, as are the
// shortened forms "2024", "2024-03", ... "2024-03-09T07:30" before the "Z".
std::optional<Date> parseIsoUtc(std::string_view text);

// RFC 3339 in the date's own zone, nanoseconds with trailing zeros trimmed.
// Fails for years outside 0..9999.
Result<std::string> formatRfc3339(const Date& date);

// "2024-03-09 07:30:00 +0000" (GNUstep typed date); the result is UTC.
std::optional<Date> parseSpaced(std::string_view text);

}  // namespace orvik::plist::datetext
