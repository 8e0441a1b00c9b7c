#include "plist/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/ascii.h"

namespace orvik::plist::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int k = 0; k < 64; ++k) table[static_cast<std::uint8_t>(kAlphabet[k])] = static_cast<std::int8_t>(k);
    return table;
}
constexpr auto kTable = makeTable();

// Two alphabet characters for every 12-bit value: a group of three bytes
// takes two lookups.
constexpr std::array<char, 2 * 4096> makePairs() {
    std::array<char, 2 * 4096> pairs{};
    for (int k = 0; k < 4096; ++k) {
        pairs[2 * k] = kAlphabet[k >> 6];
        pairs[2 * k + 1] = kAlphabet[k & 63];
    }
    return pairs;
}
constexpr auto kPairs = makePairs();

}  // namespace

char* encode(char* out, Data data) {
    char* p = out;
    const std::uint8_t* in = data.data();
    const std::size_t size = data.size();
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        std::memcpy(p, &kPairs[2 * (n >> 12)], 2);
        std::memcpy(p + 2, &kPairs[2 * (n & 0xFFF)], 2);
        p += 4;
    }
    if (const std::size_t rest = size - i; rest > 0) {
        std::uint32_t n = std::uint32_t{in[i]} << 16;
        if (rest == 2) n |= std::uint32_t{in[i + 1]} << 8;
        *p++ = kAlphabet[n >> 18];
        *p++ = kAlphabet[(n >> 12) & 63];
        *p++ = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        *p++ = '=';
    }
    return p;
}

namespace {

// Decodes groups of four alphabet characters from `at` on for as long as
// they last (no white space, no padding); returns where it stopped.
std::size_t decodeWholeGroups(const std::uint8_t* in, std::size_t size, std::size_t at, std::uint8_t*& p) {
    while (at + 4 <= size) {
        const int a = kTable[in[at]], b = kTable[in[at + 1]], c = kTable[in[at + 2]], d = kTable[in[at + 3]];
        if ((a | b | c | d) < 0) break;
        const auto n = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                       (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
        p[0] = static_cast<std::uint8_t>(n >> 16);
        p[1] = static_cast<std::uint8_t>(n >> 8);
        p[2] = static_cast<std::uint8_t>(n);
        p += 3;
        at += 4;
    }
    return at;
}

}  // namespace

std::optional<std::size_t> decode(std::string_view text, std::uint8_t* out) {
    std::uint8_t* p = out;
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    // Whole groups of four alphabet characters, the usual case, at once.
    i = decodeWholeGroups(in, size, i, p);
    // The rest one character at a time: white space, padding, the end.
    std::uint32_t accumulator = 0;
    int bits = 0;
    bool padding = false;
    for (; i < size; ++i) {
        const char ch = static_cast<char>(in[i]);
        if (ascii::isSpace(ch)) continue;
        if (ch == '=') {
            padding = true;
            continue;
        }
        const int v = kTable[in[i]];
        if (v < 0 || padding) return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *p++ = static_cast<std::uint8_t>(accumulator >> bits);
            accumulator &= (1u << bits) - 1;
        }
        // Back to whole groups once aligned again (the loop steps past the
        // last character taken).
        if (bits == 0 && !padding) i = decodeWholeGroups(in, size, i + 1, p) - 1;
    }
    if (bits >= 6) return std::nullopt;  // a lone trailing character holds no byte
    return static_cast<std::size_t>(p - out);
}

std::optional<Data> decodeData(std::string_view text, Arena& arena) {
    const std::size_t capacity = decodedCapacity(text.size());
    auto* bytes = arena.allocateArray<std::uint8_t>(capacity);
    const auto length = decode(text, bytes);
    if (!length) return std::nullopt;
    arena.trim(bytes, capacity, *length);
    return Data(bytes, *length);
}

}  // namespace orvik::plist::base64
