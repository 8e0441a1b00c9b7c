#include "plist/describe.h"

#include <cmath>

#include "base/civil.h"

#include <fmt/format.h>

#include "plist/plist.h"
#include "plist/realtext.h"
#include "plist/utf.h"

namespace orvik::plist {
namespace {

// Code points that could move the cursor, change colours or reorder text.
bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if (c == 0xAD || c == 0x061C || c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) return false;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
    return true;
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

void appendReal(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
    } else {
        realtext::appendDouble(out, value);
    }
}

void appendLiteral(std::string& out, const Value& value, int depth, bool nested) {
    if (depth > kMaxDepth) {
        out += "...";
        return;
    }
    if (value.isNone()) {
        out += nested ? "interface {}(nil)" : "<nil>";
    } else if (const auto* s = value.get<std::string>()) {
        out += quote(*s);
    } else if (const auto* i = value.get<std::int64_t>()) {
        fmt::format_to(std::back_inserter(out), "{}", *i);
    } else if (const auto* u = value.get<std::uint64_t>()) {
        fmt::format_to(std::back_inserter(out), "uint64({})", *u);
    } else if (const auto* d = value.get<double>()) {
        appendReal(out, *d);
    } else if (const auto* f = value.get<float>()) {
        out += "float32(";
        if (std::isfinite(*f)) {
            realtext::appendFloat(out, *f);
        } else {
            appendReal(out, *f);
        }
        out += ")";
    } else if (const auto* b = value.get<bool>()) {
        out += *b ? "true" : "false";
    } else if (const auto* date = value.get<Date>()) {
        std::int64_t offset = 0;
        std::string zone = "time.UTC";
        if (date->zone.kind == Zone::Kind::Local) {
            zone = "time.Local";
        } else if (date->zone.kind == Zone::Kind::Fixed) {
            offset = date->zone.offsetSeconds;
            zone = fmt::format("time.FixedZone({}, {})", quote(date->zone.name), offset);
        }
        // Local dates are shown as the instant in UTC terms with the zone
        // named; reading the local rules here would tie failure texts to TZ.
        const std::int64_t local = date->seconds + offset;
        const std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
        const std::int64_t rest = local - days * 86400;
        // Days since 1970-01-01 to a civil date.
        std::int64_t z = days + 719468;
        const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
        const std::int64_t doe = z - era * 146097;
        const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const std::int64_t mp = (5 * doy + 2) / 153;
        const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
        const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
        const std::int64_t year = yoe + era * 400 + (month <= 2);
        fmt::format_to(std::back_inserter(out), "time.Date({}, time.{}, {}, {}, {}, {}, {}, {})", year,
                       kMonths[month - 1], day, rest / 3600, rest / 60 % 60, rest % 60, date->nanos, zone);
    } else if (const auto* data = value.get<Data>()) {
        out += "[]byte{";
        for (std::size_t k = 0; k < data->size(); ++k) {
            if (k > 0) out += ", ";
            fmt::format_to(std::back_inserter(out), "0x{:x}", (*data)[k]);
        }
        out += "}";
    } else if (const auto* array = value.get<Array>()) {
        out += "[]interface {}{";
        bool first = true;
        for (const Value& element : *array) {
            if (!first) out += ", ";
            first = false;
            appendLiteral(out, element, depth + 1, true);
        }
        out += "}";
    } else if (const auto* dictionary = value.get<Dictionary>()) {
        out += "map[string]interface {}{";
        bool first = true;
        for (const auto& [key, element] : *dictionary) {
            if (!first) out += ", ";
            first = false;
            out += quote(key);
            out += ":";
            appendLiteral(out, element, depth + 1, true);
        }
        out += "}";
    } else if (const auto* uid = value.get<Uid>()) {
        fmt::format_to(std::back_inserter(out), "plist.UID({})", uid->value);
    }
}

// A character that is not shown as it is: its named escape, else its code.
void appendEscape(std::string& out, char32_t c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\v': out += "\\v"; return;
        default: break;
    }
    if (c < 0x80) {
        fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned>(c));
    } else if (c < 0x10000) {
        fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
    } else {
        fmt::format_to(std::back_inserter(out), "\\U{:08x}", static_cast<unsigned>(c));
    }
}

// Copies `text` to `out`, each code point as it is when `keep` says so and
// escaped otherwise; invalid bytes always escaped.
template <class Keep>
void appendFiltered(std::string& out, std::string_view text, Keep keep) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = utf::next(text, i);
        if (c == utf::kInvalid) {
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<std::uint8_t>(text[start]));
        } else if (keep(c)) {
            out.append(text, start, i - start);
        } else {
            appendEscape(out, c);
        }
    }
}

}  // namespace

std::string quote(std::string_view text) {
    std::string out = "\"";
    appendFiltered(out, text, [](char32_t c) { return c != '"' && c != '\\' && printable(c); });
    out += "\"";
    return out;
}

std::string displayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendFiltered(out, text, [](char32_t c) { return c == '\t' || c == '\n' || printable(c); });
    return out;
}

std::string literal(const Value& value) {
    std::string out;
    appendLiteral(out, value, 0, false);
    return out;
}

std::string typeName(const Value& value) {
    struct Visitor {
        const char* operator()(const None&) const { return "<nil>"; }
        const char* operator()(const std::string&) const { return "string"; }
        const char* operator()(std::int64_t) const { return "int64"; }
        const char* operator()(std::uint64_t) const { return "uint64"; }
        const char* operator()(double) const { return "float64"; }
        const char* operator()(float) const { return "float32"; }
        const char* operator()(bool) const { return "bool"; }
        const char* operator()(const Date&) const { return "time.Time"; }
        const char* operator()(const Data&) const { return "[]uint8"; }
        const char* operator()(const Array&) const { return "[]interface {}"; }
        const char* operator()(const Dictionary&) const { return "map[string]interface {}"; }
        const char* operator()(const Uid&) const { return "plist.UID"; }
    };
    return std::visit(Visitor{}, value.v);
}

}  // namespace orvik::plist
