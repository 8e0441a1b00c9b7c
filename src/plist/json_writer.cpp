// JSON writer for the front end's output: one tab per level, keys in byte
// order, HTML-significant characters, U+2028/U+2029, DEL, the C1 controls,
// bidi and other invisible format characters escaped ("\u202e": what a
// terminal would act on, so that the text shown there cannot, and a reader
// decodes the same), invalid UTF-8 replaced by U+FFFD. "No value" is written
// as null.
#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/decimal.h"
#include "base/display.h"

#include "base/memory_guard.h"
#include "plist/base64.h"
#include "plist/container_walk.h"
#include "plist/datetext.h"
#include "plist/huge_pages.h"
#include "plist/plist.h"
#include "plist/realtext.h"
#include "plist/text_output.h"
#include "plist/text_stream.h"
#include "plist/utf.h"

namespace orvik::plist {
namespace {

// Whether the byte needs more than itself in a JSON text.
constexpr bool special(std::uint8_t byte) {
    return byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\' || byte == '<' || byte == '>' || byte == '&';
}

constexpr auto makeJsonPlain() {
    struct Table {
        PlainTable plain;
    } table{};
    for (int b = 0; b < 256; ++b) table.plain[b] = !special(static_cast<std::uint8_t>(b));
    return table;
}
constexpr auto kJsonPlain = makeJsonPlain();

constexpr word::Word jsonSpecial(word::Word w) {
    return word::nonAscii(w) | word::below(w, 0x20) | word::equal(w, '"') | word::equal(w, '\\') | word::equal(w, '&') |
           word::equal(w | word::of(2), '>') | word::equal(w, 0x7F);
}

// Input bytes escaped per room asked for: each may take six ("\u0001").
constexpr std::size_t kEscapeBlock = 4096;

void appendString(TextOutput& out, std::string_view text) {
    const char* bytes = text.data();
    std::size_t i = 0;
    char* p = out.room(text.size() < kEscapeBlock ? text.size() * 6 + 24 : 24);
    *p++ = '"';
    while (i < text.size()) {
        const std::size_t stop = std::min(text.size(), i + kEscapeBlock);
        // Six bytes per byte, a sequence running three past the block and
        // the plain-run copy's eight.
        out.commit(p);
        p = out.room((stop - i) * 6 + 24);
        while (i < stop) {
            copyPlainRun(p, bytes, i, stop, jsonSpecial, kJsonPlain.plain);
            if (i == stop) break;
            const char ch = bytes[i];
            const auto byte = static_cast<std::uint8_t>(ch);
            if (byte < 0x80) {
                ++i;
                switch (ch) {
                    case '"': p = put(p, "\\\""); break;
                    case '\\': p = put(p, "\\\\"); break;
                    case '\n': p = put(p, "\\n"); break;
                    case '\r': p = put(p, "\\r"); break;
                    case '\t': p = put(p, "\\t"); break;
                    default: {
                        // <, >, &, DEL and the other control characters
                        const char escape[6] = {
                            '\\', 'u', '0', '0', ascii::hexDigitLower(byte >> 4u), ascii::hexDigitLower(byte)};
                        p = put(p, std::string_view(escape, sizeof escape));
                    }
                }
                continue;
            }
            const std::size_t start = i;
            const char32_t c = utf::next(text, i);
            if (c == utf::kInvalid) {
                p = put(p, "\\ufffd");
            } else if (!display::readable(c)) {
                // Every such character lies in the Basic Multilingual Plane.
                const char escape[6] = {'\\',
                                        'u',
                                        ascii::hexDigitLower(c >> 12u),
                                        ascii::hexDigitLower(c >> 8u),
                                        ascii::hexDigitLower(c >> 4u),
                                        ascii::hexDigitLower(c)};
                p = put(p, std::string_view(escape, sizeof escape));
            } else {
                p = put(p, text.substr(start, i - start));
            }
        }
    }
    *p++ = '"';
    out.commit(p);
}

// About the written size, so that the output grows once or twice rather
// than at every doubling.
std::size_t estimate(const Value& top) {
    // Walked a container at a time: a list of every element waiting would
    // take more than the text.
    std::size_t size = 0;
    std::vector<OpenContainer> open;
    const auto visit = [&](const Value& value, int depth) {
        size += static_cast<std::size_t>(depth) + 8 + contentSize(value, 32);
        if (value.isContainer() && depth < kMaxDepth) open.push_back(OpenContainer::of(value, depth));
    };
    visit(top, 0);
    Value child;
    std::string_view key;
    while (nextInWalk(open, child, key)) {
        if (open.back().isDictionary) size += key.size() + 4;
        visit(child, open.back().depth + 1);
    }
    return size;
}

template <class Real>
Error unsupported(Real real) {
    return Error(fmt::format("unsupported value: {}", real));
}

// What the writer below fails on in a value at `depth`, apart from its
// elements: a container too deep, a real that is not finite, a date it cannot
// write.
Result<void> fault(const Value& value, int depth) {
    switch (value.kind()) {
        case Kind::Array:
        case Kind::Dictionary:
            if (depth >= kMaxDepth) return fail("nesting too deep");
            return {};
        case Kind::Real:
            if (const double d = *value.get<double>(); !std::isfinite(d)) return fail(unsupported(d));
            return {};
        case Kind::Real32:
            if (const float f = *value.get<float>(); !std::isfinite(f)) return fail(unsupported(f));
            return {};
        case Kind::Date: {
            ORVIK_TRY_VOID(datetext::formatRfc3339(*value.get<Date>()));
            return {};
        }
        default: return {};
    }
}

// The first fault in the rest of a walk's `open` containers, found without
// writing.
Result<void> checkWalk(std::vector<OpenContainer> open) {
    Value child;
    std::string_view key;
    while (nextInWalk(open, child, key)) {
        const int depth = open.back().depth + 1;
        ORVIK_TRY_VOID(fault(child, depth));
        if (child.isContainer()) open.push_back(OpenContainer::of(child, depth));
    }
    return {};
}

// Writes with a stack of open containers in place of recursion.
class JsonWriter final : public StreamedWriter {
public:
    Result<void> begin(const Value& top) {
        ORVIK_TRY_VOID(element(top, 0));
        return flush(kSinkPiece);
    }

    Result<bool> proceed(std::size_t hold) override {
        while (!open_.empty()) {
            if (held(hold)) return false;
            OpenContainer& open = open_.back();
            const auto tabCount = static_cast<std::size_t>(open.depth);
            if (open.next == open.size()) {
                char* p = out.room(tabCount + 2);
                *p++ = '\n';
                p = tabs(p, tabCount);
                *p++ = open.isDictionary ? '}' : ']';
                out.commit(p);
                open_.pop_back();
                ORVIK_TRY_VOID(flush(kSinkPiece));
                continue;
            }
            const std::size_t at = open.next++;
            char* p = out.room(tabCount + 3);
            if (at > 0) p = put(p, ",\n");
            out.commit(tabs(p, tabCount + 1));
            const int depth = open.depth + 1;
            Value child;
            if (open.isDictionary) {
                appendString(out, open.dictionary.key(at));
                out.append(": ");
                child = open.dictionary.value(at);
            } else {
                child = open.array[at];
            }
            ORVIK_TRY_VOID(element(child, depth));  // may open another container
            ORVIK_TRY_VOID(flush(kSinkPiece));
        }
        return true;
    }

    Result<void> checkRest() const override { return checkWalk(open_); }

private:
    std::vector<OpenContainer> open_;

    std::string scratch_;  // a real's digits or a date's text

    Result<void> element(const Value& value, int depth) {
        if (value.isContainer() && depth >= kMaxDepth) return fail("nesting too deep");
        // The most a scalar other than a text or data takes.
        char* p = out.room(64);
        switch (value.kind()) {
            case Kind::None: p = put(p, "null"); break;
            case Kind::Text: appendString(out, *value.get<std::string_view>()); return {};
            case Kind::Signed: p = decimal::write(p, *value.get<std::int64_t>()); break;
            case Kind::Unsigned: p = decimal::write(p, *value.get<std::uint64_t>()); break;
            case Kind::Uid: p = decimal::write(p, value.get<Uid>()->value); break;
            case Kind::Real: {
                const double d = *value.get<double>();
                if (!std::isfinite(d)) return fail(unsupported(d));
                scratch_.clear();
                realtext::appendDouble(scratch_, d);
                p = put(p, scratch_);
                break;
            }
            case Kind::Real32: {
                const float f = *value.get<float>();
                if (!std::isfinite(f)) return fail(unsupported(f));
                scratch_.clear();
                realtext::appendFloat(scratch_, f);
                p = put(p, scratch_);
                break;
            }
            case Kind::Boolean: p = put(p, *value.get<bool>() ? "true" : "false"); break;
            case Kind::Date: {
                ORVIK_TRY(auto text, datetext::formatRfc3339(*value.get<Date>()));
                *p++ = '"';
                p = put(p, text);
                *p++ = '"';
                break;
            }
            case Kind::Data: {
                const Data data = *value.get<Data>();
                p = out.room(base64::encodedSize(data.size()) + 2);
                *p++ = '"';
                p = base64::encode(p, data);
                *p++ = '"';
                break;
            }
            case Kind::Array:
            case Kind::Dictionary: {
                OpenContainer open = OpenContainer::of(value, depth);
                if (open.size() == 0) {
                    p = put(p, open.isDictionary ? "{}" : "[]");
                    break;
                }
                p = put(p, open.isDictionary ? "{\n" : "[\n");
                open_.push_back(std::move(open));
                break;
            }
        }
        out.commit(p);
        return {};
    }
};

}  // namespace

Result<std::string> encodeJson(const Value& value) {
    return guardMemory([&]() -> Result<std::string> {
        JsonWriter writer;
        writer.out.reserve(estimate(value) + 64);
        ORVIK_TRY_VOID(writer.begin(value));
        ORVIK_TRY_VOID(writer.proceed(0));
        return writer.out.take();
    });
}

Result<TextStream> streamJson(const Value& value) { return startStream<JsonWriter>(value); }

}  // namespace orvik::plist
