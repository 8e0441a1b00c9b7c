#include "plist/describe.h"

#include <optional>

#include "base/civil.h"
#include "base/display.h"

#include <fmt/format.h>

#include "plist/plist.h"
#include "plist/realtext.h"

namespace orvik::plist {
namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

constexpr realtext::NonFinite kNonFinite{"NaN", "+Inf", "-Inf"};

// Writes a value's literal within a budget of output bytes. Containers,
// data and texts are written element by element (byte by byte, character by
// character); an element that would take the literal, with the brackets
// still to close, past the budget is taken back and "..." stands for it and
// everything after it. So a literal that fits is written whole, a longer one
// ends at the budget plus its marker and closing brackets, and the walk
// visits no more of the value than it shows, whatever the value holds (a
// reply of 20 KB can hold thousands of references to one large value) and
// however deep it nests.
class LiteralWriter {
public:
    LiteralWriter(std::string& out, std::size_t budget) : out_(out), start_(out.size()), budget_(budget) {}

    void write(const Value& value, bool nested) {
        switch (value.kind()) {
            case Kind::None: out_ += nested ? "interface {}(nil)" : "<nil>"; break;
            case Kind::Text: quote(*value.get<std::string_view>()); break;
            case Kind::Signed: fmt::format_to(std::back_inserter(out_), "{}", *value.get<std::int64_t>()); break;
            case Kind::Unsigned:
                fmt::format_to(std::back_inserter(out_), "uint64({})", *value.get<std::uint64_t>());
                break;
            case Kind::Real: realtext::appendReal(out_, *value.get<double>(), kNonFinite); break;
            case Kind::Real32:
                out_ += "float32(";
                realtext::appendReal32(out_, *value.get<float>(), kNonFinite);
                out_ += ")";
                break;
            case Kind::Boolean: out_ += *value.get<bool>() ? "true" : "false"; break;
            case Kind::Date: writeDate(*value.get<Date>()); break;
            case Kind::Data:
                writeElements("[]byte{", *value.get<Data>(), [&](std::uint8_t byte, const Begun&) {
                    fmt::format_to(std::back_inserter(out_), "0x{:x}", byte);
                    return true;
                });
                break;
            case Kind::Array:
                writeElements("[]interface {}{", *value.get<Array>(), [&](const Value& item, const Begun&) {
                    write(item, true);
                    return true;
                });
                break;
            case Kind::Dictionary:
                writeElements("map[string]interface {}{", *value.get<Dictionary>(),
                              [&](const Entry& entry, const Begun& begun) {
                                  if (!quote(entry.key)) {
                                      fits(begun);  // a key is not followed by more
                                      return false;
                                  }
                                  out_ += ":";
                                  write(entry.value, true);
                                  return true;
                              });
                break;
            case Kind::Uid: fmt::format_to(std::back_inserter(out_), "plist.UID({})", value.get<Uid>()->value); break;
        }
    }

private:
    std::size_t used() const { return out_.size() - start_; }

    void open(std::string_view opening) {
        out_ += opening;
        ++closers_;  // every opening above ends in "{"; "}" closes it
    }
    void close() {
        --closers_;
        out_ += "}";
    }

    // Where an element of a container begins, and whether a separator
    // goes before it.
    struct Begun {
        std::size_t at;
        bool separated;
    };

    // Starts the next element of a container: nothing, with "..." in its
    // place, once the budget is spent or too little of it is left for any
    // element (so nesting stops going deeper at the budget).
    std::optional<Begun> element(bool separated) {
        const Begun begun{out_.size(), separated};
        if (separated) out_ += ", ";
        if (!cut_ && used() + closers_ < budget_) return begun;
        cut_ = true;
        out_ += "...";
        return std::nullopt;
    }

    // After an element: true to go on with the next one. An element that
    // leaves no room for the brackets still to close, or a text of which
    // nothing could be shown, is taken back and "..." stands in its place;
    // one cut inside keeps what it shows and its marker, and the next
    // element, if any, shows as "...".
    bool fits(const Begun& begun) {
        if (cut_ && !bare_) return true;
        if (!cut_ && used() + closers_ <= budget_) return true;
        out_.resize(begun.at);
        out_ += begun.separated ? ", ..." : "...";
        cut_ = true;
        bare_ = false;
        return false;
    }

    // `opening`, then each of `items` written by `writeOne` (false: nothing
    // after this one) as long as the budget leaves room, then the closing.
    template <class Items, class WriteOne>
    void writeElements(std::string_view opening, const Items& items, WriteOne writeOne) {
        open(opening);
        bool separated = false;
        for (const auto& item : items) {
            const auto begun = element(separated);
            separated = true;
            if (!begun || !writeOne(item, *begun) || !fits(*begun)) break;
        }
        close();
    }

    // A text in quotes, as much as the budget leaves room for: false when
    // cut (bare when not even its first character fitted).
    bool quote(std::string_view text) {
        const std::size_t need = used() + closers_ + 2;
        const std::size_t room = budget_ > need ? budget_ - need : 0;
        if (display::appendQuoted(out_, text, room)) return true;
        cut_ = true;
        bare_ = room == 0 || out_.compare(out_.size() - 5, 5, "\"\"...") == 0;
        return false;
    }

    void writeDate(const Date& date) {
        std::int32_t offset = 0;
        std::string zone = "time.UTC";
        if (date.zone.kind == Zone::Kind::Local) {
            zone = "time.Local";
        } else if (date.zone.kind == Zone::Kind::Fixed) {
            offset = date.zone.offsetSeconds;
            zone = fmt::format("time.FixedZone({}, {})", display::quotedExcerpt(date.zone.name), offset);
        }
        // Local dates are shown as the instant in UTC terms with the zone
        // named; reading the local rules here would tie failure texts to TZ.
        const civil::Fields f = civil::fieldsAt(date.seconds, offset);
        fmt::format_to(std::back_inserter(out_), "time.Date({}, time.{}, {}, {}, {}, {}, {}, {})", f.year,
                       kMonths[f.month - 1], f.day, f.hour, f.minute, f.second, date.nanos, zone);
    }

    std::string& out_;
    std::size_t start_;
    std::size_t budget_;
    std::size_t closers_ = 0;  // brackets open around the element being written
    bool cut_ = false;         // the budget is spent: "..." has been written
    bool bare_ = false;        // cut in a text that shows nothing of it
};

}  // namespace

std::string literal(const Value& value, std::size_t budget) {
    std::string out;
    LiteralWriter(out, budget).write(value, false);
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
