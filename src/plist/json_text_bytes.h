#pragma once
// Byte scanning shared by the JSON reader's fast pass and the wording of
// its failures: a text's plain characters are passed over in blocks.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvik::plist {

// The first byte at or after `at` that ends a run of plain text characters:
// a quote, a backslash, a control character or a byte of a multi-byte
// character; `end` when there is none.
inline const char* plainRunEnd(const char* at, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Compared as signed bytes, 0x80..0xFF are below 0x20 too.
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - at >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)), _mm_cmplt_epi8(block, space));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask));
        at += 16;
    }
#else
    // Eight bytes at a time: a word with no special byte is skipped whole;
    // the first word with one is looked at byte by byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    while (end - at >= 8) {
        std::uint64_t v;
        std::memcpy(&v, at, 8);
        const std::uint64_t special =
            hasZero(v ^ (kOnes * '"')) | hasZero(v ^ (kOnes * '\\')) | ((v - kOnes * 0x20) & ~v) | v;
        if ((special & kHigh) != 0) break;
        at += 8;
    }
#endif
    while (at < end) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) return at;
        ++at;
    }
    return end;
}

}  // namespace orvik::plist
