// XML property-list writer. A text or dictionary key holding a character
// XML 1.0 cannot carry (control characters other than tab, line feed and
// carriage return, U+FFFE, U+FFFF) or bytes that are not UTF-8 (lone
// surrogates among them) fails to encode, naming the character: replacing
// it would change the data unseen. So does a date outside years 0..9999,
// which the date form cannot carry. A carriage return is written as "&#13;"
// so that it survives line-end normalisation.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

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

// The first character of a text that XML cannot carry: where it starts and
// its code point (kInvalid for bytes that are not UTF-8).
struct Unwritable {
    std::size_t offset;
    char32_t code;
};

// Writes `text` escaped, or stops at a character XML cannot carry.
std::optional<Unwritable> appendEscaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto plain = [](std::uint8_t byte) {
            return byte >= 0x20 && byte < 0x80 && byte != '&' && byte != '<' && byte != '>';
        };
        if (copyPlainRun(out, text, i, plain)) break;
        const char ch = text[i];
        const auto byte = static_cast<std::uint8_t>(ch);
        if (byte >= 0x20 && byte < 0x80) {
            ++i;
            switch (ch) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                default: out.push_back(ch);
            }
            continue;
        }
        if (ch == '\t' || ch == '\n') {
            out.push_back(ch);
            ++i;
            continue;
        }
        if (ch == '\r') {
            out += "&#13;";
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t c = utf::next(text, i);
        if (c == utf::kInvalid || c < 0x20 || c == 0xFFFE || c == 0xFFFF) return Unwritable{start, c};
        out.append(text, start, i - start);
    }
    return std::nullopt;
}

// "text holds U+0000 (character 2), which XML 1.0 cannot carry".
Error unwritable(std::string_view what, std::string_view text, const Unwritable& fault) {
    std::size_t character = 1;
    for (std::size_t i = 0; i < fault.offset; ++i) {
        if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) ++character;
    }
    if (fault.code == utf::kInvalid) {
        return Error(
            fmt::format("{} holds the byte 0x{:02X} (character {}), which is not UTF-8 and XML 1.0 cannot carry", what,
                        static_cast<std::uint8_t>(text[fault.offset]), character));
    }
    return Error(fmt::format("{} holds U+{:04X} (character {}), which XML 1.0 cannot carry", what,
                             static_cast<std::uint32_t>(fault.code), character));
}

// Writes a text or key, or fails as above.
Result<void> appendText(std::string& out, std::string_view what, std::string_view text) {
    if (const auto fault = appendEscaped(out, text)) return fail(unwritable(what, text, *fault));
    return {};
}

template <class Integer>
void appendInteger(std::string& out, Integer value) {
    out += "<integer>";
    decimal::append(out, value);
    out += "</integer>\n";
}

constexpr realtext::NonFinite kNonFinite{"nan", "+infinity", "-infinity"};

constexpr std::size_t kSinkPiece = std::size_t{1} << 20;
constexpr std::string_view kKey = "dictionary key";
constexpr std::string_view kText = "text";
constexpr const char* kDateError = "date out of range for XML (years 0 to 9999)";

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// What the writer below would fail on, found without writing.
Result<void> check(const Value& value) {
    if (value.isNone()) return fail("no value to encode");
    std::string scratch;
    std::vector<OpenContainer> open;
    auto visit = [&](const Value& v, int depth) -> Result<void> {
        if (const auto text = v.get<std::string_view>()) {
            scratch.clear();
            ORVIK_TRY_VOID(appendText(scratch, kText, *text));
        } else if (const auto date = v.get<Date>()) {
            scratch.clear();
            if (!datetext::appendIsoUtc(scratch, *date)) return fail(kDateError);
        } else if (v.isContainer()) {
            if (depth > kMaxDepth) return fail("nesting too deep");
            open.push_back(OpenContainer::of(v, depth));
        }
        return {};
    };
    ORVIK_TRY_VOID(visit(value, 1));
    Value child;
    std::string_view key;
    while (nextInWalk(open, child, key)) {
        if (open.back().isDictionary) {
            scratch.clear();
            ORVIK_TRY_VOID(appendText(scratch, kKey, key));
        }
        ORVIK_TRY_VOID(visit(child, open.back().depth + 1));
    }
    return {};
}

// An estimate of the written size (exact for plain ASCII texts), so the
// output grows at most once or twice instead of being copied at every
// doubling.
std::size_t estimate(const Value& value) {
    std::vector<OpenContainer> open;
    std::size_t size = 0;
    auto visit = [&](const Value& v, int depth) {
        size += static_cast<std::size_t>(depth) + 24 + contentSize(v, 10);
        if (v.isContainer() && depth <= kMaxDepth) {
            size += static_cast<std::size_t>(depth);
            open.push_back(OpenContainer::of(v, depth));
        }
    };
    visit(value, 1);
    Value child;
    std::string_view key;
    while (nextInWalk(open, child, key)) {
        const int depth = open.back().depth;
        if (open.back().isDictionary) size += static_cast<std::size_t>(depth) + 12 + key.size();
        visit(child, depth + 1);
    }
    return size;
}

class XmlWriter {
public:
    std::string out;
    const XmlSink* sink = nullptr;

    Result<void> flush(std::size_t atLeast) {
        if (!sink || out.size() < atLeast) return {};
        Result<void> passed = (*sink)(out);
        out.clear();
        return passed;
    }

    Result<void> write(const Value& top) {
        std::vector<OpenContainer> open;
        ORVIK_TRY_VOID(element(top, 1, open));
        while (!open.empty()) {
            Value child;
            std::string_view key;
            if (!open.back().nextChild(child, key)) {
                const OpenContainer& done = open.back();
                out.append(static_cast<std::size_t>(done.depth), '\t');
                out += done.isDictionary ? "</dict>\n" : "</array>\n";
                open.pop_back();
                ORVIK_TRY_VOID(flush(kSinkPiece));
                continue;
            }
            const int depth = open.back().depth + 1;
            if (open.back().isDictionary) {
                out.append(static_cast<std::size_t>(depth), '\t');
                out += "<key>";
                ORVIK_TRY_VOID(appendText(out, kKey, key));
                out += "</key>\n";
            }
            ORVIK_TRY_VOID(element(child, depth, open));
        }
        return {};
    }

private:
    // Writes a scalar whole, or opens a container onto `open`.
    Result<void> element(const Value& value, int depth, std::vector<OpenContainer>& open) {
        if (value.isContainer() && depth > kMaxDepth) return fail("nesting too deep");
        out.append(static_cast<std::size_t>(depth), '\t');
        switch (value.kind()) {
            case Kind::Text:
                out += "<string>";
                ORVIK_TRY_VOID(appendText(out, kText, *value.get<std::string_view>()));
                out += "</string>\n";
                break;
            case Kind::Signed: appendInteger(out, *value.get<std::int64_t>()); break;
            case Kind::Unsigned: appendInteger(out, *value.get<std::uint64_t>()); break;
            case Kind::Uid:
                // XML has no identifier kind; its usual spelling is a dictionary.
                out += "<dict>\n";
                out.append(static_cast<std::size_t>(depth) + 1, '\t');
                out += "<key>CF$UID</key>\n";
                out.append(static_cast<std::size_t>(depth) + 1, '\t');
                appendInteger(out, value.get<Uid>()->value);
                out.append(static_cast<std::size_t>(depth), '\t');
                out += "</dict>\n";
                break;
            case Kind::Real:
                out += "<real>";
                realtext::appendReal(out, *value.get<double>(), kNonFinite);
                out += "</real>\n";
                break;
            case Kind::Real32:
                out += "<real>";
                realtext::appendReal32(out, *value.get<float>(), kNonFinite);
                out += "</real>\n";
                break;
            case Kind::Boolean: out += *value.get<bool>() ? "<true/>\n" : "<false/>\n"; break;
            case Kind::Date:
                out += "<date>";
                if (!datetext::appendIsoUtc(out, *value.get<Date>())) return fail(kDateError);
                out += "</date>\n";
                break;
            case Kind::Data:
                out += "<data>";
                base64::encode(out, *value.get<Data>());
                out += "</data>\n";
                break;
            case Kind::Array:
            case Kind::Dictionary: {
                OpenContainer container = OpenContainer::of(value, depth);
                const bool isDictionary = container.isDictionary;
                if (container.empty()) {
                    out += isDictionary ? "<dict/>\n" : "<array/>\n";
                    break;
                }
                out += isDictionary ? "<dict>\n" : "<array>\n";
                open.push_back(std::move(container));
                return {};
            }
            case Kind::None: return fail("no value to encode");
        }
        return flush(kSinkPiece);
    }
};

}  // namespace

Result<std::string> encodeXml(const Value& value) {
    return guardMemory([&]() -> Result<std::string> {
        XmlWriter writer;
        reserveOutput(writer.out, estimate(value) + 256);
        writer.out += kHead;
        ORVIK_TRY_VOID(writer.write(value));
        writer.out += "</plist>";
        return std::move(writer.out);
    });
}

Result<void> encodeXml(const Value& value, const XmlSink& sink) {
    return guardMemory([&]() -> Result<void> {
        XmlWriter writer;
        writer.sink = &sink;
        writer.out.reserve(kSinkPiece + (kSinkPiece >> 2));
        writer.out += kHead;
        ORVIK_TRY_VOID(writer.write(value));
        writer.out += "</plist>";
        return writer.flush(0);
    });
}

Result<void> checkXml(const Value& value) {
    return guardMemory([&] { return check(value); });
}

}  // namespace orvik::plist
