#include "parameter/coerce.h"

#include <cmath>
#include <limits>

#include "base/bool_words.h"
#include "base/display.h"
#include "base/int32.h"
#include "base/number_literals.h"
#include "parameter/date_forms.h"
#include "parameter/value_text.h"
#include "plist/describe.h"

namespace orvik::parameter {
namespace {

using plist::Document;
using plist::Value;

// A text made here, copied into a document of its own.
Document text(std::string_view text) { return Document(Value(text)); }

// `target` is the type name shown in the message; for some types it differs from the word asked
// for, as "int" does from "integer" and "Time" from "date".
std::unexpected<Error> castFailure(const Value& value, std::string_view target) {
    return fail("unable to cast " + plist::literal(value) + " of type " + plist::typeName(value) + " to " +
                std::string(target));
}

Document integerValue(std::int32_t n) { return Value(static_cast<std::int64_t>(n)); }

Result<Document> toInteger(const Value& value) {
    if (const auto s = value.get<std::string_view>()) {
        // Text that does not parse leaves the chain and ends in the cast failure below, like a
        // value of an unfit type.
        if (const auto n = parseInt32(*s)) return integerValue(*n);
    } else if (const auto i = value.get<std::int64_t>()) {
        // Passed as its unsigned bits (-1 as 18446744073709551615), so that signed and unsigned
        // integers share one helper.
        return integerValue(wrapToInt32(static_cast<std::uint64_t>(*i)));
    } else if (const auto u = value.get<std::uint64_t>()) {
        return integerValue(wrapToInt32(*u));
    } else if (const auto d = value.get<double>()) {
        return integerValue(truncateToInt32(*d));
    } else if (const auto f = value.get<float>()) {
        return integerValue(truncateToInt32(*f));
    } else if (const auto b = value.get<bool>()) {
        return integerValue(*b ? 1 : 0);
    } else if (value.isNone()) {
        return integerValue(0);
    }
    return castFailure(value, "int");
}

Result<Document> toReal(const Value& value) {
    if (const auto s = value.get<std::string_view>()) {
        const RealLiteral real = parseReal(*s);
        if (real.status == RealParse::Ok) return Value(real.value);
    } else if (const auto i = value.get<std::int64_t>()) {
        // Whole numbers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
        return Value(static_cast<double>(*i));
    } else if (const auto u = value.get<std::uint64_t>()) {
        return Value(static_cast<double>(*u));
    } else if (const auto d = value.get<double>()) {
        return Value(*d);
    } else if (const auto f = value.get<float>()) {
        return Value(static_cast<double>(*f));
    } else if (const auto b = value.get<bool>()) {
        return Value(*b ? 1.0 : 0.0);
    }
    return castFailure(value, "float64");
}

Result<Document> toBoolean(const Value& value) {
    if (const auto s = value.get<std::string_view>()) {
        if (const std::optional<bool> b = parseBoolWord(*s)) return Value(*b);
        return fail("ParseBool: parsing " + display::quotedExcerpt(*s) + ": invalid syntax");
    }
    if (const auto b = value.get<bool>()) return Value(*b);
    if (value.isNone()) return Value(false);
    return castFailure(value, "bool");
}

Result<Document> toText(const Value& value) {
    if (const auto s = value.get<std::string_view>()) return text(*s);
    if (const auto b = value.get<bool>()) return Value(*b ? "true" : "false");
    // The number's text is a temporary that ends with this statement, so the result depends on
    // text() making a copy.
    if (const auto i = value.get<std::int64_t>()) return text(std::to_string(*i));
    if (const auto u = value.get<std::uint64_t>()) return text(std::to_string(*u));
    if (const auto d = value.get<double>()) return text(realText(*d));
    if (const auto f = value.get<float>()) return text(realText(*f));
    if (const auto data = value.get<plist::Data>()) return text(data->chars());
    if (const auto date = value.get<plist::Date>()) return text(dateText(*date));
    if (value.isNone()) return Value(std::string_view());
    return castFailure(value, "string");
}

Result<Document> toDate(const Value& value) {
    if (const auto s = value.get<std::string_view>()) {
        if (auto date = parseDateText(*s)) return Document(Value(*date));
        return fail("unable to parse date: " + display::excerpt(*s));
    }
    if (const auto i = value.get<std::int64_t>()) return Value(plist::Date{*i, 0, plist::Zone::utc()});
    if (const auto u = value.get<std::uint64_t>()) {
        // Counts past the last representable second stay at that second.
        constexpr auto kLast = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return Value(plist::Date{static_cast<std::int64_t>(*u > kLast ? kLast : *u), 0, plist::Zone::utc()});
    }
    if (const auto date = value.get<plist::Date>()) return Document(Value(*date));
    return castFailure(value, "Time");
}

}  // namespace

Result<Document> CoerceTo(std::string_view word, const Value& value) {
    if (word == "integer") return toInteger(value);
    if (word == "real") return toReal(value);
    if (word == "boolean") return toBoolean(value);
    if (word == "string") return toText(value);
    if (word == "date") return toDate(value);
    return fail("unsupported coercion " + display::excerpt(word));
}

// With "count:integer" and the text "42" the result is the key "count" and the integer 42. Only
// the first colon splits, so "a:b:integer" asks for "b:integer" and fails. Without a colon the
// value is passed on as it is.
Result<Coerced> CoerceForKey(std::string_view key, Document value) {
    const std::size_t colon = key.find(':');
    if (colon == std::string_view::npos) return Coerced{std::string(key), std::move(value)};
    ORVIK_TRY(Document coerced, CoerceTo(key.substr(colon + 1), value));
    return Coerced{std::string(key.substr(0, colon)), std::move(coerced)};
}

}  // namespace orvik::parameter
