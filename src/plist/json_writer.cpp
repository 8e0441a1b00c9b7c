// JSON writer for the front end's output: one tab per level, keys in byte
// order, HTML-significant characters and U+2028/U+2029 escaped, invalid
// UTF-8 replaced by U+FFFD. "No value" is written as null.
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/decimal.h"

#include "plist/base64.h"
#include "plist/container_walk.h"
#include "plist/datetext.h"
#include "plist/huge_pages.h"
#include "plist/memory_guard.h"
#include "plist/plist.h"
#include "plist/realtext.h"
#include "plist/text_output.h"
#include "plist/utf.h"

namespace orvik::plist {
namespace {

// Whether the byte needs more than itself in a JSON text.
constexpr bool special(std::uint8_t byte) {
    return byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\' || byte == '<' || byte == '>' || byte == '&';
}

void appendString(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        if (copyPlainRun(out, text, i, [](std::uint8_t byte) { return !special(byte); })) break;
        const char ch = text[i];
        const auto byte = static_cast<std::uint8_t>(ch);
        if (byte < 0x80) {
            ++i;
            switch (ch) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: {
                    // <, >, & and the other control characters
                    const char escape[6] = {
                        '\\', 'u', '0', '0', ascii::hexDigitLower(byte >> 4u), ascii::hexDigitLower(byte)};
                    out.append(escape, sizeof escape);
                }
            }
            continue;
        }
        const std::size_t start = i;
        const char32_t c = utf::next(text, i);
        if (c == utf::kInvalid) {
            out += "\\ufffd";
        } else if (c == 0x2028 || c == 0x2029) {
            out += c == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
            out.append(text, start, i - start);
        }
    }
    out.push_back('"');
}

// About the written size, so that the output grows once or twice rather
// than at every doubling.
std::size_t estimate(const Value& top) {
    std::size_t size = 0;
    std::vector<std::pair<Value, int>> pending{{top, 0}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        size += static_cast<std::size_t>(depth) + 8 + contentSize(value, 32);
        if (depth < kMaxDepth) {
            if (const auto array = value.get<Array>()) {
                for (const Value element : *array) pending.emplace_back(element, depth + 1);
            } else if (const auto dictionary = value.get<Dictionary>()) {
                for (const auto& [key, element] : *dictionary) {
                    size += key.size() + 4;
                    pending.emplace_back(element, depth + 1);
                }
            }
        }
    }
    return size;
}

// Writes with a stack of open containers in place of recursion.
class JsonWriter {
public:
    std::string out;

    Result<void> write(const Value& top) {
        ORVIK_TRY_VOID(element(top, 0));
        while (!open_.empty()) {
            OpenContainer& open = open_.back();
            if (open.next == open.size()) {
                out.push_back('\n');
                out.append(static_cast<std::size_t>(open.depth), '\t');
                out.push_back(open.isDictionary ? '}' : ']');
                open_.pop_back();
                continue;
            }
            const std::size_t at = open.next++;
            if (at > 0) out += ",\n";
            out.append(static_cast<std::size_t>(open.depth) + 1, '\t');
            const int depth = open.depth + 1;
            Value child;
            if (open.isDictionary) {
                appendString(out, open.dictionary.key(at));
                out += ": ";
                child = open.dictionary.value(at);
            } else {
                child = open.array[at];
            }
            ORVIK_TRY_VOID(element(child, depth));  // may open another container
        }
        return {};
    }

private:
    std::vector<OpenContainer> open_;

    Result<void> element(const Value& value, int depth) {
        if (value.isContainer() && depth >= kMaxDepth) return fail("nesting too deep");
        switch (value.kind()) {
            case Kind::None: out += "null"; break;
            case Kind::Text: appendString(out, *value.get<std::string_view>()); break;
            case Kind::Signed: decimal::append(out, *value.get<std::int64_t>()); break;
            case Kind::Unsigned: decimal::append(out, *value.get<std::uint64_t>()); break;
            case Kind::Uid: decimal::append(out, value.get<Uid>()->value); break;
            case Kind::Real: {
                const double d = *value.get<double>();
                if (!std::isfinite(d)) return fail(fmt::format("unsupported value: {}", d));
                realtext::appendDouble(out, d);
                break;
            }
            case Kind::Real32: {
                const float f = *value.get<float>();
                if (!std::isfinite(f)) return fail(fmt::format("unsupported value: {}", f));
                realtext::appendFloat(out, f);
                break;
            }
            case Kind::Boolean: out += *value.get<bool>() ? "true" : "false"; break;
            case Kind::Date: {
                ORVIK_TRY(auto text, datetext::formatRfc3339(*value.get<Date>()));
                out.push_back('"');
                out += text;
                out.push_back('"');
                break;
            }
            case Kind::Data:
                out.push_back('"');
                base64::encode(out, *value.get<Data>());
                out.push_back('"');
                break;
            case Kind::Array:
            case Kind::Dictionary: {
                OpenContainer open = OpenContainer::of(value, depth);
                if (open.size() == 0) {
                    out += open.isDictionary ? "{}" : "[]";
                    break;
                }
                out += open.isDictionary ? "{\n" : "[\n";
                open_.push_back(std::move(open));
                break;
            }
        }
        return {};
    }
};

}  // namespace

Result<std::string> encodeJson(const Value& value) {
    return guardMemory([&]() -> Result<std::string> {
        JsonWriter writer;
        reserveOutput(writer.out, estimate(value) + 64);
        ORVIK_TRY_VOID(writer.write(value));
        return std::move(writer.out);
    });
}

}  // namespace orvik::plist
