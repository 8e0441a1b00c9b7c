#pragma once
// Unsigned integers of 1 to 8 bytes, most significant byte first, as binary
// property lists, DNS messages and the daemon's frames carry them. The
// caller has checked that the bytes are there; a width of 0 reads 0 and
// writes nothing, a width over 8 is never passed.
#include <cstddef>
#include <cstdint>

namespace orvik::big_endian {

// The `width` bytes at `p` (char or uint8_t) as one number.
template <class Byte>
constexpr std::uint64_t get(const Byte* p, std::size_t width) {
    static_assert(sizeof(Byte) == 1);
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < width; ++k) value = (value << 8) | static_cast<unsigned char>(p[k]);
    return value;
}

// Writes the low `width` bytes of `value` at `p`; returns the byte after them.
template <class Byte>
constexpr Byte* put(Byte* p, std::uint64_t value, std::size_t width) {
    static_assert(sizeof(Byte) == 1);
    for (std::size_t k = width; k > 0; --k, value >>= 8) p[k - 1] = static_cast<Byte>(value & 0xFF);
    return p + width;
}

// Appends the low `width` bytes of `value` to a std::string or a byte vector.
template <class Bytes>
constexpr void append(Bytes& out, std::uint64_t value, std::size_t width) {
    for (std::size_t k = width; k > 0; --k) {
        out.push_back(static_cast<typename Bytes::value_type>((value >> ((k - 1) * 8)) & 0xFF));
    }
}

}  // namespace orvik::big_endian

// The other order, least significant byte first, for the texts that come in
// it (UTF-16LE, UTF-32LE).
namespace orvik::little_endian {

template <class Byte>
constexpr std::uint64_t get(const Byte* p, std::size_t width) {
    static_assert(sizeof(Byte) == 1);
    std::uint64_t value = 0;
    for (std::size_t k = width; k > 0; --k) value = (value << 8) | static_cast<unsigned char>(p[k - 1]);
    return value;
}

}  // namespace orvik::little_endian
