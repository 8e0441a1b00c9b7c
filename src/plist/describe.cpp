#include "plist/describe.h"

#include <cmath>

#include "base/civil.h"
#include "base/display.h"

#include <fmt/format.h>

#include "plist/plist.h"
#include "plist/realtext.h"

namespace orvik::plist {
namespace {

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

// Writes a value's literal within a budget of output bytes. Before each
// element, byte of data and character of text the budget is looked at; once
// it is spent, "..." stands for the rest and only the open brackets are
// closed. So the walk visits no more of the value than it shows, whatever
// the value holds (a reply of 20 KB can hold thousands of references to one
// large value), and nesting goes no deeper than the budget allows.
class LiteralWriter {
public:
    LiteralWriter(std::string& out, std::size_t budget) : out_(out), start_(out.size()), budget_(budget) {}

    void write(const Value& value, bool nested) {
        switch (value.kind()) {
            case Kind::None:
                out_ += nested ? "interface {}(nil)" : "<nil>";
                break;
            case Kind::Text:
                display::appendQuoted(out_, *value.get<std::string_view>(), left());
                break;
            case Kind::Signed:
                fmt::format_to(std::back_inserter(out_), "{}", *value.get<std::int64_t>());
                break;
            case Kind::Unsigned:
                fmt::format_to(std::back_inserter(out_), "uint64({})", *value.get<std::uint64_t>());
                break;
            case Kind::Real:
                appendReal(out_, *value.get<double>());
                break;
            case Kind::Real32: {
                const float f = *value.get<float>();
                out_ += "float32(";
                if (std::isfinite(f)) {
                    realtext::appendFloat(out_, f);
                } else {
                    appendReal(out_, f);
                }
                out_ += ")";
                break;
            }
            case Kind::Boolean:
                out_ += *value.get<bool>() ? "true" : "false";
                break;
            case Kind::Date:
                writeDate(*value.get<Date>());
                break;
            case Kind::Data: {
                const Data data = *value.get<Data>();
                out_ += "[]byte{";
                for (std::size_t k = 0; k < data.size(); ++k) {
                    if (k > 0) out_ += ", ";
                    if (spent()) {
                        out_ += "...";
                        break;
                    }
                    fmt::format_to(std::back_inserter(out_), "0x{:x}", data[k]);
                }
                out_ += "}";
                break;
            }
            case Kind::Array: {
                out_ += "[]interface {}{";
                bool first = true;
                for (const Value element : *value.get<Array>()) {
                    if (!first) out_ += ", ";
                    first = false;
                    if (spent()) {
                        out_ += "...";
                        break;
                    }
                    write(element, true);
                }
                out_ += "}";
                break;
            }
            case Kind::Dictionary: {
                out_ += "map[string]interface {}{";
                bool first = true;
                for (const auto& [key, element] : *value.get<Dictionary>()) {
                    if (!first) out_ += ", ";
                    first = false;
                    if (spent()) {
                        out_ += "...";
                        break;
                    }
                    if (!display::appendQuoted(out_, key, left())) break;
                    out_ += ":";
                    if (spent()) {
                        out_ += "...";
                        break;
                    }
                    write(element, true);
                }
                out_ += "}";
                break;
            }
            case Kind::Uid:
                fmt::format_to(std::back_inserter(out_), "plist.UID({})", value.get<Uid>()->value);
                break;
        }
    }

private:
    std::size_t used() const { return out_.size() - start_; }
    bool spent() const { return used() >= budget_; }
    std::size_t left() const { return spent() ? 0 : budget_ - used(); }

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
};

}  // namespace

std::string literal(const Value& value, std::size_t budget) {
    std::string out;
    LiteralWriter(out, budget).write(value, false);
    return out;
}

std::string typeName(const Value& value) {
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
