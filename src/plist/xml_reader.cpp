// XML property-list reader on pugixml. Entities are refused: a document type
// that declares any fails, and so does a reference to any entity but the five
// predefined ones, which (with character references) this reader expands
// itself. The element tree is walked with a depth bound.
#include <pugixml.hpp>

#include <charconv>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "plist/base64.h"
#include "plist/budget.h"
#include "plist/datetext.h"
#include "plist/number.h"
#include "plist/plist.h"
#include "plist/utf.h"
#include "plist/xml_internal.h"

namespace orvik::plist {
namespace {

bool isValueElement(std::string_view name) {
    return name == "dict" || name == "array" || name == "string" || name == "integer" || name == "real" ||
           name == "true" || name == "false" || name == "date" || name == "data";
}

constexpr const char* kEntityDeclarations = "XML entity declarations are not supported";

// A reference's name as shown in a failure: bytes outside printable ASCII
// escaped, so that a hostile document cannot write to a terminal.
std::string shownName(std::string_view name) {
    std::string out;
    for (const char ch : name) {
        const auto byte = static_cast<std::uint8_t>(ch);
        if (byte > 0x20 && byte < 0x7F) {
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

// Expands the references in character data (read without pugixml's own
// expansion, which keeps unknown ones as text). An ampersand that does not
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
            if (!code) return fail(fmt::format("invalid character reference &{};", shownName(name.substr(0, 16))));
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
            return fail(fmt::format("undefined entity &{};", shownName(name.substr(0, 64))));
        }
    }
    out.append(text);
    return {};
}

// The element's text: a view of its only text child when that holds no
// reference (the usual case), or its text children joined and expanded in
// `joined`.
Result<std::string_view> textOf(const pugi::xml_node& node, std::string& joined) {
    const pugi::xml_node first = node.first_child();
    if (!first) return std::string_view();
    if (!first.next_sibling()) {
        const std::string_view only = first.value();
        if (first.type() == pugi::node_cdata || (first.type() == pugi::node_pcdata && only.find('&') == only.npos)) {
            return only;
        }
    }
    joined.clear();
    for (pugi::xml_node child = first; child; child = child.next_sibling()) {
        if (child.type() == pugi::node_cdata) {
            joined += child.value();
        } else if (child.type() == pugi::node_pcdata) {
            if (auto expanded = appendExpanded(joined, child.value()); !expanded) return fail(expanded.error());
        }
    }
    return std::string_view(joined);
}

Result<std::string> textOf(const pugi::xml_node& node) {
    std::string joined;
    auto text = textOf(node, joined);
    if (!text) return fail(text.error());
    return text->data() == joined.data() ? std::move(joined) : std::string(*text);
}

Result<Value> convert(const pugi::xml_node& node, int depth, Budget& budget);

Result<Value> convertArray(const pugi::xml_node& node, int depth, Budget& budget) {
    Array array;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        auto element = convert(child, depth + 1, budget);
        if (!element) return element;
        array.push_back(std::move(*element));
    }
    return Value(std::move(array));
}

Result<Value> convertDictionary(const pugi::xml_node& node, int depth, Budget& budget) {
    Dictionary dictionary;
    pugi::xml_node child = node.first_child();
    auto nextElement = [&]() {
        while (child && child.type() != pugi::node_element) child = child.next_sibling();
    };
    for (nextElement(); child; nextElement()) {
        if (std::string_view(child.name()) != "key") {
            return fail(fmt::format("expected <key> in <dict>, found <{}>", child.name()));
        }
        auto keyText = textOf(child);
        if (!keyText) return fail(keyText.error());
        std::string key = std::move(*keyText);
        child = child.next_sibling();
        nextElement();
        if (!child) return fail(fmt::format("missing value for key {}", key));
        auto element = convert(child, depth + 1, budget);
        if (!element) return element;
        if (dictionary.empty() || dictionary.rbegin()->first < key) {
            dictionary.emplace_hint(dictionary.end(), std::move(key), std::move(*element));
        } else {
            dictionary.insert_or_assign(std::move(key), std::move(*element));
        }
        child = child.next_sibling();
    }
    return Value(std::move(dictionary));
}

Result<Value> convert(const pugi::xml_node& node, int depth, Budget& budget) {
    const std::string_view name = node.name();
    if (!budget.spend(1)) return fail(Budget::kExceeded);
    if ((name == "dict" || name == "array") && depth > kMaxDepth) return fail("nesting too deep");
    if (name == "dict") return convertDictionary(node, depth, budget);
    if (name == "array") return convertArray(node, depth, budget);
    if (name == "string") {
        auto text = textOf(node);
        if (!text) return fail(text.error());
        return Value(std::move(*text));
    }
    if (name == "true") return Value(true);
    if (name == "false") return Value(false);
    std::string joined;
    if (name == "integer") {
        auto textResult = textOf(node, joined);
        if (!textResult) return fail(textResult.error());
        const std::string_view text = *textResult;
        auto value = number::parseInteger(text);
        if (!value) return fail(fmt::format("invalid integer {}", text.substr(0, 64)));
        return std::move(*value);
    }
    if (name == "real") {
        auto textResult = textOf(node, joined);
        if (!textResult) return fail(textResult.error());
        const std::string_view text = *textResult;
        auto value = number::parseReal(text);
        if (!value) return fail(fmt::format("invalid real {}", text.substr(0, 64)));
        return Value(*value);
    }
    if (name == "date") {
        auto textResult = textOf(node, joined);
        if (!textResult) return fail(textResult.error());
        const std::string_view text = *textResult;
        auto value = datetext::parseIsoUtc(number::trim(text));
        if (!value) return fail(fmt::format("invalid date {}", text.substr(0, 64)));
        return Value(std::move(*value));
    }
    if (name == "data") {
        auto text = textOf(node, joined);
        if (!text) return fail(text.error());
        auto value = base64::decode(*text);
        if (!value) return fail("invalid base64 data");
        return Value(std::move(*value));
    }
    return fail(fmt::format("unknown element <{}>", std::string(name).substr(0, 64)));
}

}  // namespace

Result<Value> decodeXmlDocument(std::string_view bytes, bool& found) {
    found = false;
    try {
        Budget budget(bytes.size());
        pugi::xml_document document;
        // References are expanded by textOf; the document type is kept to be
        // checked for entity declarations.
        const unsigned options =
            (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
        const pugi::xml_parse_result parsed =
            document.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
        if (!parsed) {
            return fail(fmt::format("invalid XML at offset {}: {}", parsed.offset, parsed.description()));
        }
        for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
            if (node.type() == pugi::node_doctype && std::string_view(node.value()).find("<!ENTITY") != std::string_view::npos) {
                return fail(kEntityDeclarations);
            }
        }
        pugi::xml_node root = document.document_element();
        if (!root) return fail("no property list found");
        if (std::string_view(root.name()) == "plist") {
            found = true;
            pugi::xml_node child = root.first_child();
            while (child && child.type() != pugi::node_element) child = child.next_sibling();
            if (!child) return fail("empty property list");
            return convert(child, 1, budget);
        }
        if (!isValueElement(root.name())) return fail("no property list found");
        found = true;
        return convert(root, 1, budget);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::length_error&) {
        return fail("out of memory");
    }
}

Result<Value> decodeXml(std::string_view bytes) {
    bool found = false;
    return decodeXmlDocument(bytes, found);
}

}  // namespace orvik::plist
