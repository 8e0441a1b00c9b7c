#include "plist/base64.h"

#include <array>
#include <cstdint>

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

}  // namespace

void encode(std::string& out, const Data& data) {
    const std::size_t start = out.size();
    out.resize(start + (data.size() + 2) / 3 * 4);
    char* p = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        *p++ = kAlphabet[n >> 18];
        *p++ = kAlphabet[(n >> 12) & 63];
        *p++ = kAlphabet[(n >> 6) & 63];
        *p++ = kAlphabet[n & 63];
    }
    if (const std::size_t rest = data.size() - i; rest > 0) {
        std::uint32_t n = std::uint32_t{data[i]} << 16;
        if (rest == 2) n |= std::uint32_t{data[i + 1]} << 8;
        *p++ = kAlphabet[n >> 18];
        *p++ = kAlphabet[(n >> 12) & 63];
        *p++ = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        *p++ = '=';
    }
}

std::optional<Data> decode(std::string_view text) {
    Data out(text.size() / 4 * 3 + 3);
    std::uint8_t* p = out.data();
    std::uint32_t accumulator = 0;
    int bits = 0;
    bool padding = false;
    for (const char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v') continue;
        if (ch == '=') {
            padding = true;
            continue;
        }
        const int v = kTable[static_cast<std::uint8_t>(ch)];
        if (v < 0 || padding) return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *p++ = static_cast<std::uint8_t>(accumulator >> bits);
            accumulator &= (1u << bits) - 1;
        }
    }
    if (bits >= 6) return std::nullopt;  // a lone trailing character holds no byte
    out.resize(static_cast<std::size_t>(p - out.data()));
    return out;
}

}  // namespace orvik::plist::base64
