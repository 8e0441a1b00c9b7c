// JSON writer for the front end's output: one tab per level, keys in byte
// order, HTML-significant characters and U+2028/U+2029 escaped, invalid
// UTF-8 replaced by U+FFFD. "No value" is written as null.
#include <cmath>

#include <fmt/format.h>

#include "plist/base64.h"
#include "plist/datetext.h"
#include "plist/memory_guard.h"
#include "plist/plist.h"
#include "plist/realtext.h"
#include "plist/utf.h"

namespace orvik::plist {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendString(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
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
                case '<':
                case '>':
                case '&':
                    out += "\\u00";
                    out.push_back(kHex[byte >> 4]);
                    out.push_back(kHex[byte & 15]);
                    break;
                default:
                    if (byte < 0x20) {
                        out += "\\u00";
                        out.push_back(kHex[byte >> 4]);
                        out.push_back(kHex[byte & 15]);
                    } else {
                        out.push_back(ch);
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

class JsonWriter {
public:
    std::string out;

    Result<void> write(const Value& value, int depth) {
        if ((value.is<Array>() || value.is<Dictionary>()) && depth >= kMaxDepth) return fail("nesting too deep");
        if (value.isNone()) {
            out += "null";
        } else if (const auto* s = value.get<std::string>()) {
            appendString(out, *s);
        } else if (const auto* i = value.get<std::int64_t>()) {
            fmt::format_to(std::back_inserter(out), "{}", *i);
        } else if (const auto* u = value.get<std::uint64_t>()) {
            fmt::format_to(std::back_inserter(out), "{}", *u);
        } else if (const auto* uid = value.get<Uid>()) {
            fmt::format_to(std::back_inserter(out), "{}", uid->value);
        } else if (const auto* d = value.get<double>()) {
            if (!std::isfinite(*d)) return fail(fmt::format("unsupported value: {}", *d));
            realtext::appendDouble(out, *d);
        } else if (const auto* f = value.get<float>()) {
            if (!std::isfinite(*f)) return fail(fmt::format("unsupported value: {}", *f));
            realtext::appendFloat(out, *f);
        } else if (const auto* b = value.get<bool>()) {
            out += *b ? "true" : "false";
        } else if (const auto* date = value.get<Date>()) {
            auto text = datetext::formatRfc3339(*date);
            if (!text) return fail(text.error());
            out.push_back('"');
            out += *text;
            out.push_back('"');
        } else if (const auto* data = value.get<Data>()) {
            out.push_back('"');
            base64::encode(out, *data);
            out.push_back('"');
        } else if (const auto* array = value.get<Array>()) {
            if (array->empty()) {
                out += "[]";
                return {};
            }
            out += "[\n";
            bool first = true;
            for (const Value& element : *array) {
                if (!first) out += ",\n";
                first = false;
                out.append(static_cast<std::size_t>(depth) + 1, '\t');
                if (auto r = write(element, depth + 1); !r) return r;
            }
            out.push_back('\n');
            out.append(static_cast<std::size_t>(depth), '\t');
            out.push_back(']');
        } else if (const auto* dictionary = value.get<Dictionary>()) {
            if (dictionary->empty()) {
                out += "{}";
                return {};
            }
            out += "{\n";
            bool first = true;
            for (const auto& [key, element] : *dictionary) {
                if (!first) out += ",\n";
                first = false;
                out.append(static_cast<std::size_t>(depth) + 1, '\t');
                appendString(out, key);
                out += ": ";
                if (auto r = write(element, depth + 1); !r) return r;
            }
            out.push_back('\n');
            out.append(static_cast<std::size_t>(depth), '\t');
            out.push_back('}');
        }
        return {};
    }
};

}  // namespace

Result<std::string> encodeJson(const Value& value) {
    return guardMemory([&]() -> Result<std::string> {
        JsonWriter writer;
        if (auto r = writer.write(value, 0); !r) return fail(r.error());
        return std::move(writer.out);
    });
}

}  // namespace orvik::plist
