/*
 * Renders values, type names and text for people to read, using Go's notation for literals and
 * types. A literal is built by a recursive walk that appends to one string and stops at a fixed
 * depth. Quoted and plain display text share one filter that decodes UTF-8 and escapes what should
 * not be shown raw; they differ only in which code points they let through.
 */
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
    // These are the ASCII control characters, DEL and the C1 controls.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    // Soft hyphen, Arabic letter mark, line and paragraph separators, byte order mark and two
    // noncharacters.
    if (c == 0xAD || c == 0x061C || c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) return false;
    // Zero-width characters and direction marks, then the bidirectional embeddings and overrides,
    // then word joiner, isolates and other invisible format characters.
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
    return true;
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Non-finite values are spelled out here, so realtext::appendDouble is called with finite ones
// only.
void appendReal(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
    } else {
        realtext::appendDouble(out, value);
    }
}

// Failure texts show this many levels of a value; deeper ones as "...".
constexpr int kShownDepth = 100;

// nested affects only how "no value" is written. The outermost value has depth 0, so a container
// at depth 100 still shows its brackets while its elements appear as "...". The same limit bounds
// the recursion on the call stack.
void appendLiteral(std::string& out, const Value& value, int depth, bool nested) {
    if (depth > kShownDepth) {
        out += "...";
        return;
    }
    switch (value.kind()) {
        case Kind::None:
            out += nested ? "interface {}(nil)" : "<nil>";
            break;
        case Kind::Text:
            out += quote(*value.get<std::string_view>());
            break;
        case Kind::Signed:
            fmt::format_to(std::back_inserter(out), "{}", *value.get<std::int64_t>());
            break;
        case Kind::Unsigned:
            fmt::format_to(std::back_inserter(out), "uint64({})", *value.get<std::uint64_t>());
            break;
        case Kind::Real:
            appendReal(out, *value.get<double>());
            break;
        case Kind::Real32: {
            const float f = *value.get<float>();
            out += "float32(";
            // A finite value is passed on as a float, since widening would bring in digits it
            // never had: 0.1f as a double is 0.10000000149011612. NaN and the infinities survive
            // widening, so they can share appendReal.
            if (std::isfinite(f)) {
                realtext::appendFloat(out, f);
            } else {
                appendReal(out, f);
            }
            out += ")";
            break;
        }
        case Kind::Boolean:
            out += *value.get<bool>() ? "true" : "false";
            break;
        case Kind::Date: {
            const Date date = *value.get<Date>();
            // Zero stands for UTC. A fixed zone replaces it, and the same number both shifts the
            // fields and is printed, so the two agree.
            std::int32_t offset = 0;
            std::string zone = "time.UTC";
            if (date.zone.kind == Zone::Kind::Local) {
                zone = "time.Local";
            } else if (date.zone.kind == Zone::Kind::Fixed) {
                offset = date.zone.offsetSeconds;
                zone = fmt::format("time.FixedZone({}, {})", quote(date.zone.name), offset);
            }
            // Local dates are shown as the instant in UTC terms with the zone
            // named; reading the local rules here would tie failure texts to TZ.
            const civil::Fields f = civil::fieldsAt(date.seconds, offset);
            fmt::format_to(std::back_inserter(out), "time.Date({}, time.{}, {}, {}, {}, {}, {}, {})", f.year,
                           kMonths[f.month - 1], f.day, f.hour, f.minute, f.second, date.nanos, zone);
            break;
        }
        case Kind::Data: {
            const Data data = *value.get<Data>();
            out += "[]byte{";
            for (std::size_t k = 0; k < data.size(); ++k) {
                if (k > 0) out += ", ";
                // Bytes are not padded: 5 is shown as 0x5. Empty data gives "[]byte{}".
                fmt::format_to(std::back_inserter(out), "0x{:x}", data[k]);
            }
            out += "}";
            break;
        }
        case Kind::Array: {
            out += "[]interface {}{";
            bool first = true;
            // Elements without a value are printed too, unlike in OpenContainer::nextChild, which
            // skips them.
            for (const Value element : *value.get<Array>()) {
                if (!first) out += ", ";
                first = false;
                appendLiteral(out, element, depth + 1, true);
            }
            out += "}";
            break;
        }
        case Kind::Dictionary: {
            out += "map[string]interface {}{";
            bool first = true;
            // Entries appear in the order the dictionary yields them; nothing is sorted here.
            for (const auto& [key, element] : *value.get<Dictionary>()) {
                if (!first) out += ", ";
                first = false;
                out += quote(key);
                out += ":";
                appendLiteral(out, element, depth + 1, true);
            }
            out += "}";
            break;
        }
        case Kind::Uid:
            fmt::format_to(std::back_inserter(out), "plist.UID({})", value.get<Uid>()->value);
            break;
    }
}

// A character that is not shown as it is: its named escape, else its code.
void appendEscape(std::string& out, char32_t c) {
    // The quote, backslash, newline and tab cases are reached only through quote(), because
    // displayText() keeps those characters as they are.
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
    // i is advanced by utf::next alone, so start is saved first to find the bytes just read.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = utf::next(text, i);
        // Invalid input is handled before keep is asked, so the predicates see decoded code points
        // only. The cast yields 0 to 255 even where char is signed.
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

// Quote marks and backslashes are escaped as well, so one inside the text cannot be taken for the
// closing quote or the start of an escape.
std::string quote(std::string_view text) {
    std::string out = "\"";
    appendFiltered(out, text, [](char32_t c) { return c != '"' && c != '\\' && printable(c); });
    out += "\"";
    return out;
}

// Line breaks and tabs survive, and so do backslashes. The result cannot be converted back: an
// escape character and the four typed characters \x1b look the same.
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

// These are type names, not literal prefixes, so data is "[]uint8" here but "[]byte" in literal().
std::string typeName(const Value& value) {
    // With no default case, a compiler that checks enum switches can point out a newly added kind.
    // The return after the switch covers a value outside the listed ones.
    switch (value.kind()) {
        case Kind::None: return "<nil>";
        case Kind::Text: return "string";
        case Kind::Signed: return "int64";
        case Kind::Unsigned: return "uint64";
        case Kind::Real: return "float64";
        case Kind::Real32: return "float32";
        case Kind::Boolean: return "bool";
        case Kind::Date: return "time.Time";
        case Kind::Data: return "[]uint8";
        case Kind::Array: return "[]interface {}";
        case Kind::Dictionary: return "map[string]interface {}";
        case Kind::Uid: return "plist.UID";
    }
    return "<nil>";
}

}  // namespace orvik::plist
