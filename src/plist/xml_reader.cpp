// XML property-list reader: pugixml parses the document in place (texts
// stay in the buffer, which the document keeps) and the element tree is
// converted in one walk with a stack of its own. Entities are refused: a
// document type that declares any fails, and so does a reference to any
// entity but the five predefined ones, which (with character references)
// this reader expands itself; pugixml's own expansion would keep unknown
// ones as text.
#include <pugixml.hpp>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "plist/assembler.h"
#include "plist/base64.h"
#include "plist/budget.h"
#include "plist/datetext.h"
#include "plist/decode_internal.h"
#include "plist/memory_guard.h"
#include "plist/number.h"
#include "plist/plist.h"
#include "plist/utf.h"

namespace orvik::plist {
namespace {

constexpr const char* kEntityDeclarations = "XML entity declarations are not supported";

enum class Element : std::uint8_t { Dict, Array, Key, String, Integer, Real, True, False, Date, Data, Plist, Other };

Element elementOf(const char* name) {
    switch (name[0]) {
        case 'a':
            if (std::strcmp(name, "array") == 0) return Element::Array;
            break;
        case 'd':
            if (std::strcmp(name, "dict") == 0) return Element::Dict;
            if (std::strcmp(name, "date") == 0) return Element::Date;
            if (std::strcmp(name, "data") == 0) return Element::Data;
            break;
        case 'f':
            if (std::strcmp(name, "false") == 0) return Element::False;
            break;
        case 'i':
            if (std::strcmp(name, "integer") == 0) return Element::Integer;
            break;
        case 'k':
            if (std::strcmp(name, "key") == 0) return Element::Key;
            break;
        case 'p':
            if (std::strcmp(name, "plist") == 0) return Element::Plist;
            break;
        case 'r':
            if (std::strcmp(name, "real") == 0) return Element::Real;
            break;
        case 's':
            if (std::strcmp(name, "string") == 0) return Element::String;
            break;
        case 't':
            if (std::strcmp(name, "true") == 0) return Element::True;
            break;
        default:
            break;
    }
    return Element::Other;
}

// A name or text taken from the document, as shown in a failure: bytes
// outside printable ASCII escaped, so that a hostile document cannot write
// to a terminal.
std::string shown(std::string_view text) {
    std::string out;
    for (const char ch : text.substr(0, 64)) {
        const auto byte = static_cast<std::uint8_t>(ch);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(ch);
        } else {
            out += fmt::format("\\x{:02x}", byte);
        }
    }
    return out;
}

std::optional<char32_t> characterReference(std::string_view digits) {
    int base = 10;
    if (!digits.empty() && digits.front() == 'x') {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.size() > 8) return std::nullopt;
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

// Expands the references in character data. An ampersand that does not
// begin a complete reference stays as it is.
Result<void> appendExpanded(std::string& out, std::string_view text) {
    for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&')) {
        out.append(text.substr(0, at));
        text.remove_prefix(at);
        const std::size_t end = text.find_first_of(";&< \t\r\n", 1);
        if (end == std::string_view::npos || text[end] != ';' || end == 1) {
            out.push_back('&');
            text.remove_prefix(1);
            continue;
        }
        const std::string_view name = text.substr(1, end - 1);
        text.remove_prefix(end + 1);
        if (name.front() == '#') {
            const auto code = characterReference(name.substr(1));
            if (!code) return fail(fmt::format("invalid character reference &{};", shown(name.substr(0, 16))));
            utf::append(out, *code);
        } else if (name == "lt") {
            out.push_back('<');
        } else if (name == "gt") {
            out.push_back('>');
        } else if (name == "amp") {
            out.push_back('&');
        } else if (name == "apos") {
            out.push_back('\'');
        } else if (name == "quot") {
            out.push_back('"');
        } else {
            return fail(fmt::format("undefined entity &{};", shown(name)));
        }
    }
    out.append(text);
    return {};
}

class Converter {
public:
    Converter(Store& store, std::string_view buffer, std::size_t inputSize)
        : store_(store), assembler_(store), budget_(inputSize), buffer_(buffer) {}

    Result<Value> run(const pugi::xml_node& top) {
        if (auto r = enter(top); !r) return fail(r.error());
        while (!open_.empty()) {
            Open& current = open_.back();
            pugi::xml_node child = current.next;
            while (child && child.type() != pugi::node_element) child = child.next_sibling();
            if (!child) {
                if (current.keyPending) return fail(fmt::format("missing value for key {}", shown(current.key)));
                open_.pop_back();
                assembler_.close();
                continue;
            }
            current.next = child.next_sibling();
            if (current.dictionary && !current.keyPending) {
                if (elementOf(child.name()) != Element::Key) {
                    return fail(fmt::format("expected <key> in <dict>, found <{}>", shown(child.name())));
                }
                auto key = textOf(child);
                if (!key) return fail(key.error());
                assembler_.key(store_.key(key->text, key->inPlace));
                current.key = key->text;
                current.keyPending = true;
                continue;
            }
            current.keyPending = false;
            if (auto r = enter(child); !r) return fail(r.error());  // may open another container
        }
        return assembler_.root();
    }

private:
    struct Open {
        pugi::xml_node next;  // the next child to look at
        bool dictionary;
        bool keyPending;  // a <key> was read; its value comes next
        std::string_view key;
    };
    struct Text {
        std::string_view text;
        bool inPlace;
    };

    Store& store_;
    Assembler assembler_;
    Budget budget_;
    std::string_view buffer_;  // where texts can be viewed in place
    std::vector<Open> open_;
    std::string joined_;

    bool inBuffer(std::string_view text) const {
        return text.data() >= buffer_.data() && text.data() + text.size() <= buffer_.data() + buffer_.size();
    }

    // The element's text: its only text child in place (the usual case), or
    // its text children joined and expanded.
    Result<Text> textOf(const pugi::xml_node& node) {
        const pugi::xml_node first = node.first_child();
        if (!first) return Text{{}, true};
        if (!first.next_sibling()) {
            const std::string_view only = first.value();
            if (first.type() == pugi::node_cdata ||
                (first.type() == pugi::node_pcdata && only.find('&') == std::string_view::npos)) {
                return Text{only, inBuffer(only)};
            }
        }
        joined_.clear();
        for (pugi::xml_node child = first; child; child = child.next_sibling()) {
            if (child.type() == pugi::node_cdata) {
                joined_ += child.value();
            } else if (child.type() == pugi::node_pcdata) {
                if (auto expanded = appendExpanded(joined_, child.value()); !expanded) return fail(expanded.error());
            }
        }
        return Text{joined_, false};
    }

    // Adds a scalar whole, or opens a container.
    Result<void> enter(const pugi::xml_node& node) {
        const Element element = elementOf(node.name());
        if (!budget_.spend(1)) return fail(Budget::kExceeded);
        if (element == Element::Dict || element == Element::Array) {
            if (open_.size() >= static_cast<std::size_t>(kMaxDepth)) return fail("nesting too deep");
            const bool dictionary = element == Element::Dict;
            if (dictionary) {
                assembler_.openDictionary();
            } else {
                assembler_.openArray();
            }
            open_.push_back({node.first_child(), dictionary, false, {}});
            return {};
        }
        Value value;
        switch (element) {
            case Element::True:
                value = Value(true);
                break;
            case Element::False:
                value = Value(false);
                break;
            case Element::String: {
                auto text = textOf(node);
                if (!text) return fail(text.error());
                value = text->inPlace ? Value(text->text) : store_.text(text->text);
                break;
            }
            case Element::Integer: {
                auto text = textOf(node);
                if (!text) return fail(text.error());
                auto parsed = number::parseInteger(text->text);
                if (!parsed) return fail(fmt::format("invalid integer {}", shown(text->text)));
                value = *parsed;
                break;
            }
            case Element::Real: {
                auto text = textOf(node);
                if (!text) return fail(text.error());
                auto parsed = number::parseReal(text->text);
                if (!parsed) return fail(fmt::format("invalid real {}", shown(text->text)));
                value = Value(*parsed);
                break;
            }
            case Element::Date: {
                auto text = textOf(node);
                if (!text) return fail(text.error());
                auto parsed = datetext::parseIsoUtc(number::trim(text->text));
                if (!parsed) return fail(fmt::format("invalid date {}", shown(text->text)));
                value = Value(*parsed);
                break;
            }
            case Element::Data: {
                auto text = textOf(node);
                if (!text) return fail(text.error());
                Arena& arena = store_.storage().arena;
                const std::size_t capacity = base64::decodedCapacity(text->text.size());
                auto* bytes = arena.allocateArray<std::uint8_t>(capacity);
                auto length = base64::decode(text->text, bytes);
                if (!length) return fail("invalid base64 data");
                arena.trim(bytes, capacity, *length);
                value = Value(Data(bytes, *length));
                break;
            }
            default:
                return fail(fmt::format("unknown element <{}>", shown(node.name())));
        }
        assembler_.add(value);
        return {};
    }
};

bool declaresEntities(const pugi::xml_document& document) {
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_doctype && std::string_view(node.value()).find("<!ENTITY") != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

// `buffer` is parsed in place: it must lie in `storage`, which keeps it.
Result<Document> decodeXmlDocument(std::shared_ptr<Storage> storage, std::string_view bytes, bool& found) {
    found = false;
    return guardMemory([&]() -> Result<Document> {
        pugi::xml_document document;
        // References are expanded by the converter; the document type is
        // kept to be checked for entity declarations.
        const unsigned options =
            (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
        char* buffer = const_cast<char*>(bytes.data());
        const pugi::xml_parse_result parsed =
            document.load_buffer_inplace(buffer, bytes.size(), options, pugi::encoding_auto);
        if (!parsed) return fail(fmt::format("invalid XML at offset {}: {}", parsed.offset, parsed.description()));
        if (declaresEntities(document)) return fail(kEntityDeclarations);
        const pugi::xml_node root = document.document_element();
        if (!root) return fail("no property list found");
        pugi::xml_node top = root;
        const Element element = elementOf(root.name());
        if (element == Element::Plist) {
            found = true;
            top = root.first_child();
            while (top && top.type() != pugi::node_element) top = top.next_sibling();
            if (!top) return fail("empty property list");
        } else if (element == Element::Other || element == Element::Key) {
            return fail("no property list found");
        }
        found = true;
        Store store(*storage);
        Converter converter(store, bytes, bytes.size());
        auto value = converter.run(top);
        if (!value) return fail(value.error());
        return Document(*value, std::move(storage));
    });
}

Result<Document> decodeXml(Input bytes) {
    auto storage = std::make_shared<Storage>();
    const std::string_view buffer = bytes.moveInto(*storage);
    bool found = false;
    return decodeXmlDocument(std::move(storage), buffer, found);
}

}  // namespace orvik::plist
