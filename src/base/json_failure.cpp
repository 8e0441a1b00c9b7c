#include "base/json_failure.h"

#include <algorithm>

#include <cstdint>

#include <fmt/format.h>

#include "base/utf8.h"

namespace orvik {
namespace {

// What stands at `offset`: a printable character quoted, anything else by
// its code point or, when it is no UTF-8, its byte.
std::string found(std::string_view input, std::size_t offset) {
    if (offset >= input.size()) return "unexpected end of input";
    const auto byte = static_cast<std::uint8_t>(input[offset]);
    if (byte >= 0x20 && byte < 0x7F) return fmt::format("unexpected character '{}'", input[offset]);
    if (byte < 0x80) return fmt::format("unexpected control character U+{:04X}", byte);
    std::size_t at = offset;
    const char32_t c = utf8::next(input, at);
    if (c == utf8::kInvalid) return fmt::format("unexpected byte 0x{:02X} (not UTF-8)", byte);
    return fmt::format("unexpected character U+{:04X}", static_cast<std::uint32_t>(c));
}

// The library's reason, e.g. "syntax error while parsing value - invalid
// literal; last read: '12x'; expected end of input" gives "invalid literal;
// expected end of input": the excerpt of the input ("last read") is dropped,
// since it may be long or hold anything, and what remains is bounded and
// shown in printable ASCII.
std::string reason(std::string_view text) {
    if (const std::size_t dash = text.find(" - "); dash != std::string_view::npos) {
        text.remove_prefix(dash + 3);
    } else if (const std::size_t colon = text.find(": "); colon != std::string_view::npos) {
        text.remove_prefix(colon + 2);
    }
    std::string kept(text.substr(0, text.find("; last read: '")));
    if (kept.size() < text.size()) {
        if (const std::size_t expected = text.rfind("'; expected "); expected != std::string_view::npos) {
            kept.append(text.substr(expected + 1));
        }
    }
    std::string out;
    for (const char ch : kept.substr(0, 200)) {
        const auto byte = static_cast<std::uint8_t>(ch);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(ch);
        } else {
            out += fmt::format("\\x{:02x}", byte);
        }
    }
    return out;
}

// "line L, column C (byte B)" of byte `at` (columns count characters).
std::string where(std::string_view input, std::size_t at) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        const auto byte = static_cast<std::uint8_t>(input[i]);
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column;  // continuation bytes belong to the character before
        }
    }
    return fmt::format("line {}, column {} (byte {})", line, column, at + 1);
}

}  // namespace

std::string jsonSyntaxFailure(std::string_view input, std::size_t position, std::string_view lastToken,
                              std::string_view libraryText) {
    std::size_t at = position == 0 ? 0 : position - 1;
    // A number too large is reported where it starts, not at its last digit.
    // The library's text names its exception first; the rest may quote the
    // input, which may hold that name too.
    const bool outOfRange = libraryText.starts_with("[json.exception.out_of_range.406]");
    if (outOfRange) {
        const std::size_t begin = input.substr(0, position).rfind(lastToken);
        if (!lastToken.empty() && begin != std::string_view::npos) at = begin;
    }
    if (at > input.size()) at = input.size();
    if (outOfRange) return jsonNumberOutOfRange(input, at);
    std::string text = fmt::format("JSON: {} at {}", found(input, at), where(input, at));
    const std::string why = reason(libraryText);
    if (!why.empty()) text += ": " + why;
    return text;
}

std::string jsonNumberOutOfRange(std::string_view input, std::size_t begin) {
    return fmt::format("JSON: number out of range at {}", where(input, std::min(begin, input.size())));
}

std::size_t jsonNulByte(std::string_view input) { return input.find('\0'); }

}  // namespace orvik
