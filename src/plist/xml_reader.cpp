// XML property-list reader: one pass over the document, straight into the
// value model. Texts are taken in place; where line ends or references must
// be converted, the converted text is written over the bytes it came from
// (it is never longer), so the document needs no second copy.
//
// Entities are refused: a document type that declares any fails, and so
// does a reference to any entity but the five predefined ones; those and
// character references are expanded here.
//
// The document is read to its end even once a value has failed, so that a
// markup fault anywhere is reported before any fault in the values, and a
// declared entity before a missing property list. A fault of structure (an
// element or text where the property list has none, a second value in
// <plist>) counts as a fault in the values and names its offset.
// Only elements of any kind nested deeper than the containers may go end
// the reading where they are met ("nesting too deep"): the open elements are
// then never more than the bound.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/display.h"
#include "base/memory_guard.h"
#include "plist/assembler.h"
#include "plist/base64.h"
#include "plist/budget.h"
#include "plist/datetext.h"
#include "plist/decode_internal.h"
#include "plist/number.h"
#include "plist/plist.h"
#include "plist/utf.h"
#include "plist/xml_encoding.h"
#include "plist/xml_scanner.h"

namespace orvik::plist {
namespace {

constexpr const char* kEntityDeclarations = "XML entity declarations are not supported";

enum class Element : std::uint8_t { Dict, Array, Key, String, Integer, Real, True, False, Date, Data, Plist, Other };

Element elementOf(std::string_view name) {
    if (name.empty()) return Element::Other;
    switch (name[0]) {
        case 'a':
            if (name == "array") return Element::Array;
            break;
        case 'd':
            if (name == "dict") return Element::Dict;
            if (name == "date") return Element::Date;
            if (name == "data") return Element::Data;
            break;
        case 'f':
            if (name == "false") return Element::False;
            break;
        case 'i':
            if (name == "integer") return Element::Integer;
            break;
        case 'k':
            if (name == "key") return Element::Key;
            break;
        case 'p':
            if (name == "plist") return Element::Plist;
            break;
        case 'r':
            if (name == "real") return Element::Real;
            break;
        case 's':
            if (name == "string") return Element::String;
            break;
        case 't':
            if (name == "true") return Element::True;
            break;
        default: break;
    }
    return Element::Other;
}

// A name or text taken from the document, as shown in a failure: a short
// excerpt, escaped (base/display.h).
std::string shown(std::string_view text) { return display::excerpt(text, 64); }

std::optional<char32_t> characterReference(std::string_view digits) {
    int base = 10;
    if (!digits.empty() && digits.front() == 'x') {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    // Any number of leading zeros; past them, more digits than 8 would be
    // beyond any character anyway.
    const std::size_t significant = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    digits.remove_prefix(significant);
    if (digits.size() > 8) return std::nullopt;
    std::uint32_t code = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), code, base);
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) return std::nullopt;
    // Characters XML allows: tab, line feed, carriage return, and from space
    // on, less the surrogates and U+FFFE, U+FFFF.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    if (!allowed) return std::nullopt;
    return static_cast<char32_t>(code);
}

// Copies [from, end) to `out` (never after `from`) with line ends made line
// feeds and, in character data, references expanded. The scanner saw that
// every ampersand begins a complete reference; one that would not stays.
Result<char*> convertRun(char* out, const char* from, const char* end, bool references) {
    while (from < end) {
        const char ch = *from;
        if (ch == '\r') {
            *out++ = '\n';
            from += (from + 1 < end && from[1] == '\n') ? 2 : 1;
            continue;
        }
        if (ch != '&' || !references) {
            *out++ = ch;
            ++from;
            continue;
        }
        const char* stop = from + 1;
        while (stop < end && std::strchr(";&< \t\r\n", *stop) == nullptr) ++stop;
        if (stop == end || *stop != ';' || stop == from + 1) {
            *out++ = '&';
            ++from;
            continue;
        }
        // Still as in the document: nothing was written over it yet.
        const std::string_view reference(from, static_cast<std::size_t>(stop + 1 - from));
        const std::string_view name = reference.substr(1, reference.size() - 2);
        from = stop + 1;
        if (name.front() == '#') {
            const auto code = characterReference(name.substr(1));
            if (!code) return fail(fmt::format("invalid character reference {}", shown(reference)));
            out = utf::write(out, *code);
        } else if (name == "lt") {
            *out++ = '<';
        } else if (name == "gt") {
            *out++ = '>';
        } else if (name == "amp") {
            *out++ = '&';
        } else if (name == "apos") {
            *out++ = '\'';
        } else if (name == "quot") {
            *out++ = '"';
        } else {
            return fail(fmt::format("undefined entity &{};", shown(name)));
        }
    }
    return out;
}

bool needsConversion(const char* begin, const char* end, bool references) {
    const auto size = static_cast<std::size_t>(end - begin);
    return std::memchr(begin, '\r', size) != nullptr || (references && std::memchr(begin, '&', size) != nullptr);
}

// Turns the scanner's events into values.
class Converter {
public:
    // `document` is where the scanned bytes begin, from which offsets count.
    Converter(Store& store, std::size_t inputSize, const char* document)
        : store_(store), assembler_(store), budget_(inputSize), document_(document) {}

    // What the scanner calls.
    void start(std::string_view name) {
        if (failed()) {
            push(Frame::Skip);
            return;
        }
        if (open_.empty()) {
            startTop(name);
            return;
        }
        Frame& parent = open_.back();
        switch (parent.kind) {
            case Frame::Plist:
                if (parent.seenTop) {
                    misplaced(name.data() - 1,
                              fmt::format("more than one value in <plist>, <{}> follows", shown(name)));
                } else {
                    parent.seenTop = true;
                    enter(elementOf(name), name);
                }
                return;
            case Frame::Dictionary:
                if (!parent.keyPending) {
                    if (elementOf(name) != Element::Key) {
                        return refuse(fmt::format("expected <key> in <dict>, found <{}>", shown(name)));
                    }
                    push(Frame::Key);
                    return;
                }
                parent.keyPending = false;
                enter(elementOf(name), name);
                return;
            case Frame::Array: enter(elementOf(name), name); return;
            case Frame::Key:
            case Frame::Scalar:
            case Frame::Empty:
                misplaced(name.data() - 1, fmt::format("element <{}> inside <{}>", shown(name), nameOf(parent)));
                return;
            case Frame::Skip: push(Frame::Skip); return;
        }
    }

    void end() {
        const Frame frame = open_.back();
        open_.pop_back();
        if (failed()) return;
        switch (frame.kind) {
            case Frame::Plist:
                if (!frame.seenTop) {
                    rootFailure_ = "empty property list";
                    found_ = true;
                }
                return;
            case Frame::Dictionary:
                if (frame.keyPending) return refuse(fmt::format("missing value for key {}", shown(frame.key)));
                --containers_;
                assembler_.close();
                return;
            case Frame::Array:
                --containers_;
                assembler_.close();
                return;
            case Frame::Key: {
                const std::string_view key = frame.text();
                assembler_.key(store_.key(key, true));
                Frame& dictionary = open_.back();
                dictionary.key = key;
                dictionary.keyPending = true;
                return;
            }
            case Frame::Scalar: return finishScalar(frame);
            case Frame::Empty:
            case Frame::Skip: return;
        }
    }

    void text(char* begin, char* end) {
        if (textOutOfPlace(begin, end)) return;
        collect(begin, end, true);
    }
    void cdata(char* begin, char* end) {
        if (textOutOfPlace(begin, end)) return;
        collect(begin, end, false);
    }
    void doctype(std::string_view value) {
        if (value.find("<!ENTITY") != std::string_view::npos) declaresEntities_ = true;
    }

    // Whether the document element is a property list's.
    bool found() const { return found_; }

    // The outcome, once the whole document was well formed.
    Result<Value> result(bool& found) {
        found = false;
        if (declaresEntities_) return fail(kEntityDeclarations);
        found = found_;
        if (!rootFailure_.empty()) return fail(rootFailure_);
        if (!failure_.empty()) return fail(failure_);
        return assembler_.root();
    }

private:
    struct Frame {
        enum Kind : std::uint8_t { Skip, Plist, Dictionary, Array, Key, Scalar, Empty };
        Kind kind = Skip;
        Element element = Element::Other;
        bool keyPending = false;  // dictionary: a <key> was read; its value comes next
        bool seenTop = false;     // plist: its value was met
        bool converted = false;   // key, scalar: the text was written over
        char* first = nullptr;    // key, scalar: where the text starts
        char* last = nullptr;     // ... and ends
        std::string_view key;     // dictionary: the pending key

        std::string_view text() const {
            return first == nullptr ? std::string_view()
                                    : std::string_view(first, static_cast<std::size_t>(last - first));
        }
    };

    Store& store_;
    Assembler assembler_;
    Budget budget_;
    std::vector<Frame> open_;
    std::size_t containers_ = 0;  // open arrays and dictionaries
    std::string failure_;         // the first value that failed
    std::string rootFailure_;     // no property list, or an empty one
    bool declaresEntities_ = false;
    bool found_ = false;
    bool sawTop_ = false;
    const char* document_;

    // A structure fault at `where`; what follows inside is skipped.
    void misplaced(const char* where, std::string_view what) {
        refuse(fmt::format("invalid property list at offset {}: {}", where - document_, what));
    }

    static std::string_view nameOf(const Frame& frame) {
        switch (frame.kind) {
            case Frame::Plist: return "plist";
            case Frame::Dictionary: return "dict";
            case Frame::Array: return "array";
            case Frame::Key: return "key";
            default: break;
        }
        switch (frame.element) {
            case Element::String: return "string";
            case Element::Integer: return "integer";
            case Element::Real: return "real";
            case Element::Date: return "date";
            case Element::Data: return "data";
            case Element::True: return "true";
            case Element::False: return "false";
            default: return "element";
        }
    }

    // Text other than white space where the property list holds none:
    // inside <plist>, a container or <true/>/<false/>. Reported; true then.
    bool textOutOfPlace(const char* begin, const char* end) {
        if (open_.empty() || failed()) return false;
        const Frame& frame = open_.back();
        if (frame.kind == Frame::Key || frame.kind == Frame::Scalar || frame.kind == Frame::Skip) return false;
        const char* at = begin;
        while (at < end && xml::is(*at, xml::kSpace)) ++at;
        if (at == end) return false;
        failure_ = fmt::format("invalid property list at offset {}: text inside <{}>", at - document_, nameOf(frame));
        return true;
    }

    // Made where it lies: a frame made aside is stored a byte at a time and
    // then loaded whole to be copied, a load that waits for those stores.
    void push(Frame::Kind kind, Element element = Element::Other) {
        Frame& frame = open_.emplace_back();
        frame.kind = kind;
        frame.element = element;
    }
    bool failed() const { return !failure_.empty() || !rootFailure_.empty(); }
    void refuse(std::string message) {
        failure_ = std::move(message);
        push(Frame::Skip);
    }

    void startTop(std::string_view name) {
        if (sawTop_) {
            push(Frame::Skip);
            return;
        }
        sawTop_ = true;
        const Element element = elementOf(name);
        if (element == Element::Plist) {
            found_ = true;
            push(Frame::Plist);
            return;
        }
        if (element == Element::Other || element == Element::Key) {
            rootFailure_ = "no property list found";
            push(Frame::Skip);
            return;
        }
        found_ = true;
        enter(element, name);
    }

    // A value element: a container opens, a scalar waits for its text.
    void enter(Element element, std::string_view name) {
        if (!budget_.spend(1)) return refuse(Budget::kExceeded);
        switch (element) {
            case Element::Dict:
            case Element::Array:
                if (containers_ >= static_cast<std::size_t>(kMaxDepth)) return refuse("nesting too deep");
                ++containers_;
                if (element == Element::Dict) {
                    assembler_.openDictionary();
                    push(Frame::Dictionary);
                } else {
                    assembler_.openArray();
                    push(Frame::Array);
                }
                return;
            case Element::True:
            case Element::False:
                assembler_.add(Value(element == Element::True));
                push(Frame::Empty, element);
                return;
            case Element::String:
            case Element::Integer:
            case Element::Real:
            case Element::Date:
            case Element::Data: push(Frame::Scalar, element); return;
            default: return refuse(fmt::format("unknown element <{}>", shown(name)));
        }
    }

    // A run of an open key's or scalar's text, joined to what came before.
    void collect(char* begin, char* end, bool references) {
        if (open_.empty() || failed()) return;
        Frame& frame = open_.back();
        if (frame.kind != Frame::Key && frame.kind != Frame::Scalar) return;
        const bool convert = needsConversion(begin, end, references);
        if (frame.first == nullptr && !convert) {
            frame.first = begin;
            frame.last = end;
            return;
        }
        char* out = frame.first == nullptr ? begin : frame.last;
        if (frame.first == nullptr) frame.first = begin;
        if (!convert) {
            std::memmove(out, begin, static_cast<std::size_t>(end - begin));
            frame.last = out + (end - begin);
            return;
        }
        auto written = convertRun(out, begin, end, references);
        if (!written) {
            failure_ = written.error().message;
            frame.kind = Frame::Skip;
            return;
        }
        frame.last = *written;
    }

    void finishScalar(const Frame& frame) {
        const std::string_view text = frame.text();
        Value value;
        switch (frame.element) {
            case Element::String: value = Value(text); break;
            case Element::Integer: {
                auto parsed = number::parseInteger(text);
                if (!parsed) return refuseClosed(fmt::format("invalid integer {}", shown(text)));
                value = *parsed;
                break;
            }
            case Element::Real: {
                bool outOfRange = false;
                auto parsed = number::parseReal(text, &outOfRange);
                if (!parsed) {
                    return refuseClosed(
                        fmt::format("{} {}", outOfRange ? "real out of range" : "invalid real", shown(text)));
                }
                value = Value(*parsed);
                break;
            }
            case Element::Date: {
                auto parsed = datetext::parseIsoUtc(ascii::trimmed(text));
                if (!parsed) return refuseClosed(fmt::format("invalid date {}", shown(text)));
                value = Value(*parsed);
                break;
            }
            default: {
                const auto data = base64::decodeData(text, store_.storage().arena);
                if (!data) return refuseClosed("invalid base64 data");
                value = Value(*data);
                break;
            }
        }
        assembler_.add(value);
    }
    void refuseClosed(std::string message) { failure_ = std::move(message); }
};

}  // namespace

// `bytes` is parsed in place: it must lie in `storage`, which keeps it.
Result<Document> decodeXmlDocument(std::shared_ptr<Storage> storage, std::string_view bytes, bool& found) {
    found = false;
    auto converted = xml::asUtf8(bytes, storage->arena);
    if (!converted) {
        // No form reads the document: the text form takes UTF-16 the
        // same way and UTF-32 not at all, so this is the failure to show.
        found = true;
        return fail(std::move(converted).error());
    }
    const std::string_view utf8 = *converted;
    static char empty = '\0';
    char* const begin = utf8.empty() ? &empty : const_cast<char*>(utf8.data());
    // A "<" as the very last byte is refused once the rest was read. A
    // NUL byte, which XML has no place for, ends the scan and is the
    // fault unless one comes before it.
    const bool strayOpening = !utf8.empty() && utf8.back() == '<';
    const std::size_t size = utf8.size() - (strayOpening ? 1 : 0);
    const auto* nul = static_cast<const char*>(std::memchr(begin, 0, size));
    char* const end = begin + (nul != nullptr ? nul - begin : static_cast<std::ptrdiff_t>(size));
    const std::size_t endOffset = nul != nullptr ? static_cast<std::size_t>(nul - begin)
                                  : utf8.empty() ? 0
                                                 : utf8.size() - 1;
    Store store(*storage);
    Converter converter(store, bytes.size(), begin);
    // The plist element, the containers, and a key or scalar inside the
    // innermost: any element deeper than that is refused.
    constexpr std::size_t kMaxOpen = static_cast<std::size_t>(kMaxDepth) + 2;
    xml::Scanner<Converter> scanner(begin, end, endOffset, kMaxOpen, converter);
    xml::Failure failure;
    bool wellFormed = scanner.run(failure);
    if (nul != nullptr && (wellFormed || failure.offset >= endOffset)) {
        wellFormed = false;
        failure = {endOffset, "Invalid character: a NUL byte"};
    } else if (wellFormed && strayOpening) {
        wellFormed = false;
        failure = {utf8.size() - 1, "Could not determine tag type"};
    } else if (wellFormed && !scanner.sawElement()) {
        wellFormed = false;
        failure = {utf8.empty() ? 0 : utf8.size() - 1, "No document element found"};
    }
    if (!wellFormed) {
        // A property list that is not well formed is still the one meant.
        found = converter.found();
        if (failure.description == xml::kTooDeep) return fail(xml::kTooDeep);
        return fail(fmt::format("invalid XML at offset {}: {}", failure.offset, failure.description));
    }
    ORVIK_TRY(auto value, converter.result(found));
    return Document(value, std::move(storage));
}

Result<Document> decodeXml(Input bytes) {
    return guardMemory([&]() -> Result<Document> {
        auto storage = std::make_shared<Storage>();
        const std::string_view buffer = bytes.moveInto(*storage, Input::Use::WriteInPlace);
        bool found = false;
        return decodeXmlDocument(std::move(storage), buffer, found);
    });
}

}  // namespace orvik::plist
