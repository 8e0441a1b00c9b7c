#pragma once
// The canonical text of a value that tests/support/plist_canon.py makes of
// Python's, for the tests that compare orvik's values with Python's json and
// plistlib: equal texts, equal values (the sign of a zero and the bits of a
// real included).
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "plist/value.h"

namespace orvik::testing {

inline std::string hex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) out += fmt::format("{:02x}", static_cast<std::uint8_t>(ch));
    return out;
}

inline std::string realBits(double value) {
    if (std::isnan(value)) return "r:nan";
    return fmt::format("r:{:016x}", std::bit_cast<std::uint64_t>(value));
}

inline void canon(const plist::Value& value, std::string& out) {
    switch (value.kind()) {
        case plist::Kind::None: out += "n"; return;
        case plist::Kind::Text: out += "s:" + hex(*value.get<std::string_view>()); return;
        case plist::Kind::Signed: out += fmt::format("i:{}", *value.get<std::int64_t>()); return;
        case plist::Kind::Unsigned: out += fmt::format("i:{}", *value.get<std::uint64_t>()); return;
        case plist::Kind::Real: out += realBits(*value.get<double>()); return;
        case plist::Kind::Real32: out += realBits(static_cast<double>(*value.get<float>())); return;
        case plist::Kind::Boolean: out += *value.get<bool>() ? "b:1" : "b:0"; return;
        case plist::Kind::Uid: out += fmt::format("u:{}", value.get<plist::Uid>()->value); return;
        case plist::Kind::Date: {
            const plist::Date date = *value.get<plist::Date>();
            // Python keeps microseconds, rounded to the nearest, within years
            // 1 to 9999; a date far beyond has a text Python never makes.
            if (date.seconds > INT64_MAX / 2000000 || date.seconds < INT64_MIN / 2000000) {
                out += fmt::format("t:far{}", date.seconds);
                return;
            }
            out += fmt::format("t:{}", date.seconds * 1000000 + std::llround(date.nanos / 1000.0));
            return;
        }
        case plist::Kind::Data: {
            const plist::Data data = *value.get<plist::Data>();
            out += "d:" + hex(std::string_view(reinterpret_cast<const char*>(data.begin()), data.size()));
            return;
        }
        case plist::Kind::Array: {
            out += "a[";
            bool first = true;
            for (const plist::Value element : *value.get<plist::Array>()) {
                if (!first) out += ",";
                first = false;
                canon(element, out);
            }
            out += "]";
            return;
        }
        case plist::Kind::Dictionary: {
            out += "o{";
            bool first = true;
            for (const plist::Entry entry : *value.get<plist::Dictionary>()) {  // in byte order of the keys
                if (!first) out += ",";
                first = false;
                out += hex(entry.key) + "=";
                canon(entry.value, out);
            }
            out += "}";
            return;
        }
    }
}

inline std::string canon(const plist::Value& value) {
    std::string out;
    canon(value, out);
    return out;
}

}  // namespace orvik::testing
