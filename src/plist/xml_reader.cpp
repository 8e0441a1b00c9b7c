// XML property-list reader on pugixml (no DTD processing, no external
// entities). The element tree is walked with a depth bound.
#include <pugixml.hpp>

#include <fmt/format.h>

#include "plist/base64.h"
#include "plist/budget.h"
#include "plist/datetext.h"
#include "plist/number.h"
#include "plist/plist.h"
#include "plist/xml_internal.h"

namespace orvik::plist {
namespace {

bool isValueElement(std::string_view name) {
    return name == "dict" || name == "array" || name == "string" || name == "integer" || name == "real" ||
           name == "true" || name == "false" || name == "date" || name == "data";
}

// The element's text: a view of its only text child (the usual case), or
// its text children joined in `joined`.
std::string_view textOf(const pugi::xml_node& node, std::string& joined) {
    const pugi::xml_node first = node.first_child();
    if (!first) return {};
    if (!first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
        return first.value();
    }
    joined.clear();
    for (pugi::xml_node child = first; child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) joined += child.value();
    }
    return joined;
}

std::string textOf(const pugi::xml_node& node) {
    std::string joined;
    const std::string_view text = textOf(node, joined);
    return joined.empty() ? std::string(text) : std::move(joined);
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
        std::string key = textOf(child);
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
    if (name == "string") return Value(textOf(node));
    if (name == "true") return Value(true);
    if (name == "false") return Value(false);
    std::string joined;
    if (name == "integer") {
        const std::string_view text = textOf(node, joined);
        auto value = number::parseInteger(text);
        if (!value) return fail(fmt::format("invalid integer {}", text.substr(0, 64)));
        return std::move(*value);
    }
    if (name == "real") {
        const std::string_view text = textOf(node, joined);
        auto value = number::parseReal(text);
        if (!value) return fail(fmt::format("invalid real {}", text.substr(0, 64)));
        return Value(*value);
    }
    if (name == "date") {
        const std::string_view text = textOf(node, joined);
        auto value = datetext::parseIsoUtc(number::trim(text));
        if (!value) return fail(fmt::format("invalid date {}", text.substr(0, 64)));
        return Value(std::move(*value));
    }
    if (name == "data") {
        auto value = base64::decode(textOf(node, joined));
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
        const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
        const pugi::xml_parse_result parsed =
            document.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
        if (!parsed) {
            return fail(fmt::format("invalid XML at offset {}: {}", parsed.offset, parsed.description()));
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
