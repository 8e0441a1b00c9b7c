/*
 * Turns code points into UTF-8 and text between UTF-8 and big-endian UTF-16. Input that is not
 * well formed does not stop a conversion: it becomes U+FFFD, and only isUtf8 reports it. The loops
 * over UTF-8 leave decoding to next, which also moves the position on.
 */
#include "plist/utf.h"

#include <cstring>

#include "base/big_endian.h"

namespace orvik::plist::utf {

// Neither surrogates nor values past U+10FFFF are filtered here, and `out` needs room for four
// bytes. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
char* write(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

void append(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(write(bytes, c) - bytes));
}

bool isAscii(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would compare as negative and
    // pass for ASCII.
    for (const char ch : text) {
        if (static_cast<std::uint8_t>(ch) >= 0x80) return false;
    }
    return true;
}

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // ASCII, the usual case, eight bytes at a time.
        if (text.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            // The mask picks the top bit of each byte, so the machine's byte order makes no
            // difference. One byte of 0x80 or more sends the loop to the single-character path
            // below.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<std::uint8_t>(text[i]) < 0x80) {
            ++i;
        } else if (next(text, i) == kInvalid) {
            return false;
        }
    }
    return true;
}

namespace {
void putUnit(std::string& out, std::uint32_t unit) { big_endian::append(out, unit, 2); }
}  // namespace

std::size_t appendUtf16be(std::string& out, std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = next(text, i);
        if (c == kInvalid) c = kReplacement;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give
            // DE00.
            c -= 0x10000;
            putUnit(out, 0xD800 + (c >> 10));
            putUnit(out, 0xDC00 + (c & 0x3FF));
            units += 2;
        } else {
            putUnit(out, c);
            ++units;
        }
    }
    return units;
}

std::size_t utf16Units(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next(text, i);
        // An invalid sequence counts as one unit because its replacement, U+FFFD, fits in one.
        // This must stay in step with appendUtf16be.
        units += c != kInvalid && c >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::string fromUtf16be(const std::uint8_t* bytes, std::size_t units) {
    std::string out;
    out.reserve(units);
    for (std::size_t k = 0; k < units; ++k) {
        const char32_t unit = static_cast<char32_t>(big_endian::get(bytes + 2 * k, 2));
        // A high surrogate in the last unit has no partner to read, so the bound on k keeps the
        // lookup inside the input.
        if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < units) {
            const char32_t low = static_cast<char32_t>(big_endian::get(bytes + 2 * k + 2, 2));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        // A high surrogate without its low one is replaced alone; the unit after it is then read
        // in its own right.
        append(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    return out;
}

}  // namespace orvik::plist::utf
