/*
 * Converts passwords between UTF-8, 16-bit code units and the byte form of PKCS#12. bmpText
 * decodes one sequence at a time, and its result can go to ucs2Password for the raw bytes or to
 * utf8FromBmp for well-formed UTF-8 that a library can convert itself.
 */
#include "cert/password.h"

#include "base/big_endian.h"

namespace orvik::cert {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Length and value of the well-formed UTF-8 sequence at the front of s, or
// length 0 when it is not well formed (overlong forms, surrogates and values
// above U+10FFFF included).
struct Decoded {
    std::size_t length;
    char32_t value;
};

// The string must not be empty, since its first byte is read before any size check.
Decoded decodeOne(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return {1, b0};
    std::size_t length;
    char32_t value;
    char32_t minimum;
    // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, value = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, value = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, value = b0 & 0x07, minimum = 0x10000;
    } else {
        return {0, 0};
    }
    if (s.size() < length) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {0, 0};
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // The lead byte alone cannot rule out everything: ED A0 80 passes the loop but assembles to
    // 0xD800, a surrogate.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
    return {length, value};
}

}  // namespace

Result<std::u16string> bmpText(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const Decoded d = decodeOne(utf8);
        if (d.length == 0) {
            out.push_back(kReplacement);
            // Only one byte is skipped, so a truncated E2 82 at the end gives two replacement
            // characters.
            utf8.remove_prefix(1);
            continue;
        }
        if (d.value > 0xFFFF) {
            return fail("pkcs12: string contains characters that cannot be encoded in UCS-2");
        }
        out.push_back(static_cast<char16_t>(d.value));
        utf8.remove_prefix(d.length);
    }
    return out;
}

std::vector<std::uint8_t> ucs2Password(const std::u16string& text) {
    std::vector<std::uint8_t> out;
    // Two bytes for each unit plus the terminator; an empty password therefore still yields two
    // zero bytes.
    out.reserve(text.size() * 2 + 2);
    for (const char16_t c : text) big_endian::append(out, c, 2);
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::string utf8FromBmp(const std::u16string& text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (const char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // For example, U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace orvik::cert
