/*
 * Decodes one UTF-8 sequence per call: the lead byte fixes its length and smallest allowed value,
 * each continuation byte adds six bits, and the finished value is range-checked last. The caller
 * keeps i below text.size(), because text[i] is read without a check.
 */
#include "base/utf8.h"

#include <cstdint>

namespace orvik::utf8 {

char32_t next(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kInvalid;
    }
    if (text.size() - i < length) {
        ++i;
        return kInvalid;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<std::uint8_t>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kInvalid;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // The bytes C0 80 assemble to 0, below the two-byte minimum 0x80, so they are refused as
    // overlong.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kInvalid;
    }
    i += length;
    return c;
}

}  // namespace orvik::utf8
