/*
 * Finds the encoding of a document from its first bytes and hands back UTF-8. Both entry points
 * choose an encoding first: for XML, guess tries byte patterns and then the declaration, while the
 * text form looks at two bytes only. UTF-8 input comes back as the same view, with its bytes
 * unchecked; the rest is rebuilt by convert and copied into the arena, so the result's lifetime
 * depends on which path was taken.
 */
#include "plist/xml_encoding.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/big_endian.h"
#include "plist/utf.h"
#include "plist/xml_scanner.h"

namespace orvik::plist::xml {
namespace {

enum class Encoding : std::uint8_t { Utf8, Utf16Be, Utf16Le, Utf32Be, Utf32Le, Latin1 };

// The value of `encoding="..."` in an XML declaration at the start.
std::string_view declaredEncoding(std::string_view data) {
    if (data.size() < 6 || !data.starts_with("<?xml") || !is(data[5], kSpace)) return {};
    // In <?xml version="1.0" encoding="latin1"?> the first "en" is at 20, the equals sign at 28,
    // and the value runs from 30 up to the quote at 36. The first "en" decides: if it does not
    // begin "encoding", the result is empty.
    for (std::size_t i = 6; i + 1 < data.size(); ++i) {
        if (data[i] == '?') return {};
        if (data[i] != 'e' || data[i + 1] != 'n') continue;
        std::size_t at = i;
        if (!data.substr(at).starts_with("encoding")) return {};
        at += 8;
        while (at < data.size() && is(data[at], kSpace)) ++at;
        if (at >= data.size() || data[at] != '=') return {};
        ++at;
        while (at < data.size() && is(data[at], kSpace)) ++at;
        // Whatever is not a double quote picks the single quote here, and the next test then
        // rejects it unless it really is one.
        const char delimiter = at < data.size() && data[at] == '"' ? '"' : '\'';
        if (at >= data.size() || data[at] != delimiter) return {};
        const std::size_t start = ++at;
        while (at < data.size() && is(data[at], kNameChar)) ++at;
        if (at >= data.size() || data[at] != delimiter) return {};
        return data.substr(start, at - start);
    }
    return {};
}

Encoding guess(std::string_view data) {
    if (data.size() < 4) return Encoding::Utf8;
    const auto d0 = static_cast<std::uint8_t>(data[0]), d1 = static_cast<std::uint8_t>(data[1]),
               d2 = static_cast<std::uint8_t>(data[2]), d3 = static_cast<std::uint8_t>(data[3]);
    // The UTF-32 marks must be tested before the UTF-16 ones: FF FE 00 00 also begins with FF FE.
    // The same holds below for "<" followed by three zeros or by one.
    if (d0 == 0 && d1 == 0 && d2 == 0xFE && d3 == 0xFF) return Encoding::Utf32Be;
    if (d0 == 0xFF && d1 == 0xFE && d2 == 0 && d3 == 0) return Encoding::Utf32Le;
    if (d0 == 0xFE && d1 == 0xFF) return Encoding::Utf16Be;
    if (d0 == 0xFF && d1 == 0xFE) return Encoding::Utf16Le;
    if (d0 == 0xEF && d1 == 0xBB && d2 == 0xBF) return Encoding::Utf8;
    if (d0 == 0 && d1 == 0 && d2 == 0 && d3 == '<') return Encoding::Utf32Be;
    if (d0 == '<' && d1 == 0 && d2 == 0 && d3 == 0) return Encoding::Utf32Le;
    if (d0 == 0 && d1 == '<') return Encoding::Utf16Be;
    if (d0 == '<' && d1 == 0) return Encoding::Utf16Le;
    // Reached only when no pattern matched, so a UTF-8 mark outranks the declaration. An empty or
    // different name leaves UTF-8.
    const std::string_view declared = declaredEncoding(data);
    if (ascii::equalsIgnoringCase(declared, "iso-8859-1") || ascii::equalsIgnoringCase(declared, "latin1"))
        return Encoding::Latin1;
    return Encoding::Utf8;
}

bool isSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// A unit that is no character fails the whole document, naming the offset
// of its first byte: the conversion never edits the text by leaving it out.
Result<std::string> convert(std::string_view data, Encoding encoding) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t size = data.size();
    std::string out;
    // Enough for UTF-16, where two bytes become at most three. Latin-1 can double in size, and the
    // string then grows.
    out.reserve(size * 3 / 2);
    if (encoding == Encoding::Latin1) {
        for (std::size_t i = 0; i < size; ++i) utf::append(out, bytes[i]);
        return out;
    }
    if (encoding == Encoding::Utf32Be || encoding == Encoding::Utf32Le) {
        const bool big = encoding == Encoding::Utf32Be;
        for (std::size_t i = 0; i + 4 <= size; i += 4) {
            const auto code =
                static_cast<char32_t>(big ? big_endian::get(bytes + i, 4) : little_endian::get(bytes + i, 4));
            if (isSurrogate(code)) return fail(fmt::format("invalid UTF-32 at offset {}: surrogate", i));
            if (code > 0x10FFFF) return fail(fmt::format("invalid UTF-32 at offset {}: value above U+10FFFF", i));
            utf::append(out, code);
        }
        return out;
    }
    const bool big = encoding == Encoding::Utf16Be;
    auto unit = [&](std::size_t i) -> char32_t {
        return static_cast<char32_t>(big ? big_endian::get(bytes + i, 2) : little_endian::get(bytes + i, 2));
    };
    for (std::size_t i = 0; i + 2 <= size; i += 2) {
        const char32_t lead = unit(i);
        if (!isSurrogate(lead)) {
            utf::append(out, lead);
            continue;
        }
        // Zero stands for no usable second half: the lead is itself a low surrogate, or fewer than
        // two bytes follow it. It fails the range test below.
        const char32_t trail = lead <= 0xDBFF && i + 4 <= size ? unit(i + 2) : 0;
        if (trail < 0xDC00 || trail > 0xDFFF)
            return fail(fmt::format("invalid UTF-16 at offset {}: unpaired surrogate", i));
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of two then
        // passes the second unit.
        utf::append(out, 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00));
        i += 2;
    }
    return out;
}

Result<std::string_view> inArena(std::string_view bytes, Encoding encoding, Arena& arena) {
    ORVIK_TRY(const std::string converted, convert(bytes, encoding));
    if (converted.empty()) return std::string_view();
    // The converted string dies on return, so the view must point at an arena copy.
    // decodeXmlDocument later writes into that buffer.
    char* copy = arena.allocateArray<char>(converted.size());
    std::memcpy(copy, converted.data(), converted.size());
    return std::string_view(copy, converted.size());
}

}  // namespace

Result<std::string_view> asUtf8(std::string_view bytes, Arena& arena) {
    const Encoding encoding = guess(bytes);
    if (encoding == Encoding::Utf8) return bytes;
    return inArena(bytes, encoding, arena);
}

Result<std::string_view> textAsUtf8(std::string_view bytes, Arena& arena) {
    if (bytes.size() < 2) return bytes;
    const auto d0 = static_cast<std::uint8_t>(bytes[0]), d1 = static_cast<std::uint8_t>(bytes[1]);
    Encoding encoding = Encoding::Utf8;
    // Without a mark, 00 22 is a big-endian quote and 22 00 a little-endian one. Two zero bytes
    // match neither test and stay as they are.
    if ((d0 == 0xFE && d1 == 0xFF) || (d0 == 0 && d1 != 0 && d1 < 0x80)) encoding = Encoding::Utf16Be;
    if ((d0 == 0xFF && d1 == 0xFE) || (d0 != 0 && d0 < 0x80 && d1 == 0)) encoding = Encoding::Utf16Le;
    if (encoding == Encoding::Utf8) return bytes;
    return inArena(bytes, encoding, arena);
}

}  // namespace orvik::plist::xml
