#pragma once
// The property-list value model shared by parameters, messages, replies,
// request-list files and output.
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace orvik::plist {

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
    bool sameInstant(const Date& other) const {
        return seconds == other.seconds && nanos == other.nanos;
    }
    friend bool operator==(const Date&, const Date&) = default;
};

using Data = std::vector<std::uint8_t>;

// The identifier kind ("UID") that binary property lists may hold.
struct Uid {
    std::uint64_t value = 0;
    friend bool operator==(const Uid&, const Uid&) = default;
};

// "No value": what a JSON null decodes to; left out of encoded dictionaries.
struct None {
    friend bool operator==(const None&, const None&) = default;
};

struct Value;
using Array = std::vector<Value>;
// Keys compare as bytes: std::string's ordering is memcmp-like.
using Dictionary = std::map<std::string, Value, std::less<>>;

struct Value {
    using Variant = std::variant<None, std::string, std::int64_t, std::uint64_t, double, float, bool,
                                 Date, Data, Array, Dictionary, Uid>;
    Variant v;

    Value() = default;
    Value(None) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(const char* s) : v(std::string(s)) {}
    Value(std::int64_t i) : v(i) {}
    Value(std::uint64_t u) : v(u) {}
    Value(double d) : v(d) {}
    Value(float f) : v(f) {}
    Value(bool b) : v(b) {}
    Value(Date d) : v(std::move(d)) {}
    Value(Data d) : v(std::move(d)) {}
    Value(Array a) : v(std::move(a)) {}
    Value(Dictionary d) : v(std::move(d)) {}
    Value(Uid u) : v(u) {}
    // Plain ints are ambiguous between the two widths; name the kind instead.
    Value(int) = delete;

    template <class T>
    bool is() const { return std::holds_alternative<T>(v); }
    template <class T>
    const T* get() const { return std::get_if<T>(&v); }
    template <class T>
    T* get() { return std::get_if<T>(&v); }

    bool isNone() const { return is<None>(); }

    friend bool operator==(const Value&, const Value&) = default;
};

}  // namespace orvik::plist
