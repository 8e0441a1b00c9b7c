// XML property-list writer. A text or dictionary key holding a character
// XML 1.0 cannot carry (control characters other than tab, line feed and
// carriage return, U+FFFE, U+FFFF) or bytes that are not UTF-8 (lone
// surrogates among them) fails to encode, naming the character: replacing
// it would change the data unseen. So does a date outside years 0..9999,
// which the date form cannot carry. A carriage return is written as "&#13;"
// so that it survives line-end normalisation; DEL, the C1 controls, bidi and
// other invisible format characters as character references ("&#8238;"), so
// that the document shown on a terminal cannot act on it, and reads back the same.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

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

// The first character of a text that XML cannot carry: where it starts and
// its code point (kInvalid for bytes that are not UTF-8).
struct Unwritable {
    std::size_t offset;
    char32_t code;
};

// What a byte is in a text: written as it is, as an entity, a character XML
// cannot carry, or the first of a UTF-8 sequence.
enum class XmlByte : std::uint8_t { Plain, Ampersand, Less, Greater, Return, Delete, Unwritable, Sequence };

constexpr std::array<XmlByte, 256> makeXmlBytes() {
    std::array<XmlByte, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = b < 0x20 ? XmlByte::Unwritable : b >= 0x80 ? XmlByte::Sequence : XmlByte::Plain;
    }
    table['\t'] = table['\n'] = XmlByte::Plain;
    table['\r'] = XmlByte::Return;
    table[0x7F] = XmlByte::Delete;
    table['&'] = XmlByte::Ampersand;
    table['<'] = XmlByte::Less;
    table['>'] = XmlByte::Greater;
    return table;
}
constexpr auto kXmlBytes = makeXmlBytes();

constexpr auto makeXmlPlain() {
    struct Table {
        PlainTable plain;
    } table{};
    for (int b = 0; b < 256; ++b) table.plain[b] = kXmlBytes[b] == XmlByte::Plain;
    return table;
}
constexpr auto kXmlPlain = makeXmlPlain();

// Marks the bytes of a word that are not plain ASCII text: controls (tab and
// line feed among them, which the table then takes), DEL, non-ASCII, & < >.
constexpr word::Word xmlSpecial(word::Word w) {
    return word::nonAscii(w) | word::below(w, 0x20) | word::equal(w, '&') | word::equal(w | word::of(2), '>') |
           word::equal(w, 0x7F);
}

// A character other than the plain and escaped ones: the sequence's length,
// or 0 when XML cannot carry it.
std::size_t sequenceAt(std::string_view text, std::size_t i, char32_t& code) {
    std::size_t next = i;
    code = utf::next(text, next);
    if (code == utf::kInvalid || code < 0x20 || code == 0xFFFE || code == 0xFFFF) return 0;
    return next - i;
}

// Writes "&#N;" for a character; N has at most seven digits.
char* putReference(char* p, char32_t code) {
    p = put(p, "&#");
    p = decimal::write(p, static_cast<std::uint32_t>(code));
    *p++ = ';';
    return p;
}

// Input bytes escaped per room asked for: each may take six ("&#127;").
constexpr std::size_t kEscapeBlock = 4096;

// Writes `text` escaped, or stops at a character XML cannot carry.
std::optional<Unwritable> appendEscaped(TextOutput& out, std::string_view text) {
    const char* bytes = text.data();
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t stop = std::min(text.size(), i + kEscapeBlock);
        // Six bytes per byte, a sequence running three past the block and
        // the plain-run copy's eight.
        char* p = out.room((stop - i) * 6 + 16);
        while (i < stop) {
            copyPlainRun(p, bytes, i, stop, xmlSpecial, kXmlPlain.plain);
            if (i == stop) break;
            const auto byte = static_cast<std::uint8_t>(bytes[i]);
            switch (kXmlBytes[byte]) {
                case XmlByte::Ampersand: p = put(p, "&amp;"); break;
                case XmlByte::Less: p = put(p, "&lt;"); break;
                case XmlByte::Greater: p = put(p, "&gt;"); break;
                case XmlByte::Return: p = put(p, "&#13;"); break;
                case XmlByte::Delete: p = put(p, "&#127;"); break;
                case XmlByte::Plain: *p++ = bytes[i]; break;
                case XmlByte::Unwritable: out.commit(p); return Unwritable{i, byte};
                case XmlByte::Sequence: {
                    char32_t code = 0;
                    const std::size_t length = sequenceAt(text, i, code);
                    if (length == 0) {
                        out.commit(p);
                        return Unwritable{i, code};
                    }
                    p = display::readable(code) ? put(p, text.substr(i, length)) : putReference(p, code);
                    i += length;
                    continue;
                }
            }
            ++i;
        }
        out.commit(p);
    }
    return std::nullopt;
}

// The same verdict without writing: plain ASCII is passed over eight bytes
// at a time, everything else taken a character at a time.
std::optional<Unwritable> findUnwritable(std::string_view text) {
    const char* bytes = text.data();
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= 8) {
            word::Word w;
            std::memcpy(&w, bytes + i, 8);
            if ((word::nonAscii(w) | word::below(w, 0x20)) == 0) {
                i += 8;
                continue;
            }
        }
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (kXmlBytes[byte] == XmlByte::Unwritable) return Unwritable{i, byte};
        if (kXmlBytes[byte] != XmlByte::Sequence) {
            ++i;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = sequenceAt(text, i, code);
        if (length == 0) return Unwritable{i, code};
        i += length;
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
Result<void> appendText(TextOutput& out, std::string_view what, std::string_view text) {
    if (const auto fault = appendEscaped(out, text)) return fail(unwritable(what, text, *fault));
    return {};
}

constexpr realtext::NonFinite kNonFinite{"nan", "+infinity", "-infinity"};

constexpr std::string_view kKey = "dictionary key";
constexpr std::string_view kText = "text";
constexpr const char* kDateError = "date out of range for XML (years 0 to 9999)";

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

Result<void> checkText(std::string_view what, std::string_view text) {
    if (const auto fault = findUnwritable(text)) return fail(unwritable(what, text, *fault));
    return {};
}

// What the writer below would fail on in a walk's `open` containers, found
// without writing.
Result<void> checkWalk(std::vector<OpenContainer> open) {
    auto visit = [&](const Value& v, int depth) -> Result<void> {
        switch (v.kind()) {
            case Kind::Text: return checkText(kText, *v.get<std::string_view>());
            case Kind::Date:
                if (!datetext::hasIsoUtc(*v.get<Date>())) return fail(kDateError);
                return {};
            case Kind::Array:
            case Kind::Dictionary:
                if (depth > kMaxDepth) return fail("nesting too deep");
                open.push_back(OpenContainer::of(v, depth));
                return {};
            case Kind::None: return fail("no value to encode");
            default: return {};
        }
    };
    Value child;
    std::string_view key;
    while (nextInWalk(open, child, key)) {
        if (open.back().isDictionary) ORVIK_TRY_VOID(checkText(kKey, key));
        ORVIK_TRY_VOID(visit(child, open.back().depth + 1));
    }
    return {};
}

// The same for a whole value.
Result<void> check(const MadeArray& array) { return checkWalk({OpenContainer::ofMade(array, 1)}); }
Result<void> check(const Value& value) {
    if (value.isNone()) return fail("no value to encode");
    if (!value.isContainer()) return checkWalk({OpenContainer::of(Array({value}), 0)});
    return checkWalk({OpenContainer::of(value, 1)});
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

// The most a line other than a text's or data's takes besides its tabs:
// "<integer>" with 20 digits and a sign, a real, "<date>...</date>".
constexpr std::size_t kLine = 64;

class XmlWriter final : public StreamedWriter {
public:
    Result<void> begin(const Value& top) {
        out.append(kHead);
        ORVIK_TRY_VOID(element(top, 1));
        return flush(kSinkPiece);
    }
    Result<void> begin(const MadeArray& top) {
        out.append(kHead);
        out.append(top.count == 0 ? "\t<array/>\n" : "\t<array>\n");
        if (top.count > 0) open_.push_back(OpenContainer::ofMade(top, 1));
        return flush(kSinkPiece);
    }

    Result<bool> proceed(std::size_t hold) override {
        if (ended_) return true;
        while (!open_.empty()) {
            if (held(hold)) return false;
            Value child;
            std::string_view key;
            if (open_.back().made != nullptr) {
                SmallDictionary made;
                if (open_.back().nextMade(made)) {
                    const int depth = open_.back().depth + 1;
                    const auto tabCount = static_cast<std::size_t>(depth);
                    char* p = tabs(out.room(tabCount + kLine), tabCount);
                    out.commit(put(p, made.size == 0 ? "<dict/>\n" : "<dict>\n"));
                    if (made.size > 0) open_.push_back(OpenContainer::ofSmall(made, depth));
                    ORVIK_TRY_VOID(flush(kSinkPiece));
                    continue;
                }
            }
            if (open_.back().made != nullptr || !open_.back().nextChild(child, key)) {
                const OpenContainer& done = open_.back();
                const auto depth = static_cast<std::size_t>(done.depth);
                char* p = tabs(out.room(depth + kLine), depth);
                out.commit(put(p, done.isDictionary ? "</dict>\n" : "</array>\n"));
                open_.pop_back();
            } else {
                const int depth = open_.back().depth + 1;
                if (open_.back().isDictionary) {
                    const auto tabCount = static_cast<std::size_t>(depth);
                    out.commit(put(tabs(out.room(tabCount + kLine), tabCount), "<key>"));
                    ORVIK_TRY_VOID(appendText(out, kKey, key));
                    out.append("</key>\n");
                }
                ORVIK_TRY_VOID(element(child, depth));
            }
            ORVIK_TRY_VOID(flush(kSinkPiece));
        }
        out.append("</plist>");
        ended_ = true;
        return true;
    }

    Result<void> checkRest() const override { return checkWalk(open_); }

private:
    std::vector<OpenContainer> open_;
    bool ended_ = false;
    std::string scratch_;  // a real's digits

    // Writes a scalar whole, or opens a container onto `open_`.
    Result<void> element(const Value& value, int depth) {
        if (value.isContainer() && depth > kMaxDepth) return fail("nesting too deep");
        const auto tabCount = static_cast<std::size_t>(depth);
        // An identifier takes three lines.
        char* p = tabs(out.room(3 * tabCount + 2 * kLine), tabCount);
        switch (value.kind()) {
            case Kind::Text:
                out.commit(put(p, "<string>"));
                ORVIK_TRY_VOID(appendText(out, kText, *value.get<std::string_view>()));
                out.append("</string>\n");
                return {};
            case Kind::Signed: p = integer(p, *value.get<std::int64_t>()); break;
            case Kind::Unsigned: p = integer(p, *value.get<std::uint64_t>()); break;
            case Kind::Uid:
                // XML has no identifier kind; its usual spelling is a dictionary.
                p = put(p, "<dict>\n");
                p = put(tabs(p, tabCount + 1), "<key>CF$UID</key>\n");
                p = integer(tabs(p, tabCount + 1), value.get<Uid>()->value);
                p = put(tabs(p, tabCount), "</dict>\n");
                break;
            case Kind::Real:
            case Kind::Real32:
                scratch_.clear();
                if (value.kind() == Kind::Real) {
                    realtext::appendReal(scratch_, *value.get<double>(), kNonFinite);
                } else {
                    realtext::appendReal32(scratch_, *value.get<float>(), kNonFinite);
                }
                p = put(put(put(p, "<real>"), scratch_), "</real>\n");
                break;
            case Kind::Boolean: p = put(p, *value.get<bool>() ? "<true/>\n" : "<false/>\n"); break;
            case Kind::Date:
                p = datetext::writeIsoUtc(put(p, "<date>"), *value.get<Date>());
                if (p == nullptr) return fail(kDateError);
                p = put(p, "</date>\n");
                break;
            case Kind::Data: {
                const Data data = *value.get<Data>();
                out.commit(put(p, "<data>"));
                p = base64::encode(out.room(base64::encodedSize(data.size()) + kLine), data);
                p = put(p, "</data>\n");
                break;
            }
            case Kind::Array:
            case Kind::Dictionary: {
                OpenContainer container = OpenContainer::of(value, depth);
                const bool isDictionary = container.isDictionary;
                if (container.empty()) {
                    out.commit(put(p, isDictionary ? "<dict/>\n" : "<array/>\n"));
                    return {};
                }
                out.commit(put(p, isDictionary ? "<dict>\n" : "<array>\n"));
                open_.push_back(std::move(container));
                return {};
            }
            case Kind::None: return fail("no value to encode");
        }
        out.commit(p);
        return {};
    }

    template <class Integer>
    static char* integer(char* p, Integer value) {
        return put(decimal::write(put(p, "<integer>"), value), "</integer>\n");
    }
};

}  // namespace

Result<std::string> encodeXml(const Value& value) {
    return guardMemory([&]() -> Result<std::string> {
        XmlWriter writer;
        writer.out.reserve(estimate(value) + 256);
        ORVIK_TRY_VOID(writer.begin(value));
        ORVIK_TRY_VOID(writer.proceed(0));
        return writer.out.take();
    });
}

Result<std::string> encodeXml(const MadeArray& array) {
    return guardMemory([&]() -> Result<std::string> {
        XmlWriter writer;
        ORVIK_TRY_VOID(writer.begin(array));
        ORVIK_TRY_VOID(writer.proceed(0));
        return writer.out.take();
    });
}

Result<TextStream> streamXml(const MadeArray& array) { return startStream<XmlWriter>(array); }

Result<TextStream> streamXml(const Value& value) { return startStream<XmlWriter>(value); }

Result<void> checkXml(const Value& value) {
    return guardMemory([&] { return check(value); });
}

Result<void> checkXml(const MadeArray& array) {
    return guardMemory([&] { return check(array); });
}

}  // namespace orvik::plist
