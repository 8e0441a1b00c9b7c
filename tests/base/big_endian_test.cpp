/*
 * Checks reading and writing of integers as 0 to 8 bytes. One table of values and their bytes
 * serves both byte orders: the big-endian test reads, appends and overwrites with it, and the
 * little-endian test reads the same bytes reversed.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/big_endian.h"

namespace orvik {
namespace {

struct ByteOrderCase {
    std::uint64_t value;
    std::size_t width;
    // Bytes that include zeros are built with an explicit length, since a plain literal would end
    // at the first zero.
    std::string big;  // the bytes, most significant first
};

// Widths 0 to 8, values whose high bytes lie beyond the width (dropped on
// writing) and bytes with the top bit set (read unsigned, from char too).
const ByteOrderCase kByteOrderCases[] = {
    {0x00, 0, ""},
    {0xAB, 1, "\xAB"},
    {0x1FF, 1, "\xFF"},
    {0x8001, 2, std::string("\x80\x01", 2)},
    {0x123456, 3, "\x12\x34\x56"},
    {0xFFFFFFFF, 4, "\xFF\xFF\xFF\xFF"},
    {0x0102030405, 5, "\x01\x02\x03\x04\x05"},
    {0x00000000007F, 6, std::string("\0\0\0\0\0\x7F", 6)},
    {0x80000000000000, 7, std::string("\x80\0\0\0\0\0\0", 7)},
    {0x8000000000000001, 8, std::string("\x80\0\0\0\0\0\0\x01", 8)},
    {0xFFFFFFFFFFFFFFFF, 8, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
};

// What is left of a value after writing it in `width` bytes: 0x1FF in one byte is 0xFF. Width 8 is
// handled apart because shifting a 64-bit value by 64 is undefined.
std::uint64_t lowBytes(std::uint64_t value, std::size_t width) {
    return width >= 8 ? value : value & ((std::uint64_t{1} << (8 * width)) - 1);
}

TEST(BigEndian, ReadsWritesAndAppends) {
    for (const ByteOrderCase& c : kByteOrderCases) {
        const std::uint64_t expected = lowBytes(c.value, c.width);
        EXPECT_EQ(big_endian::get(c.big.data(), c.width), expected) << c.width;
        const auto* unsignedBytes = reinterpret_cast<const std::uint8_t*>(c.big.data());
        EXPECT_EQ(big_endian::get(unsignedBytes, c.width), expected) << c.width;

        // Starts with a character so that an append which overwrites the existing text is noticed.
        std::string appended = "<";
        big_endian::append(appended, c.value, c.width);
        EXPECT_EQ(appended, "<" + c.big) << c.width;
        std::vector<std::uint8_t> vector;
        big_endian::append(vector, c.value, c.width);
        EXPECT_EQ(std::string(vector.begin(), vector.end()), c.big) << c.width;

        // put writes exactly `width` bytes and leaves those around them.
        std::string buffer(10, '.');
        char* end = big_endian::put(buffer.data() + 1, c.value, c.width);
        EXPECT_EQ(end, buffer.data() + 1 + c.width);
        // One dot before and 9 - width after fill the 10 bytes; at width 8 a single dot still
        // guards the end.
        EXPECT_EQ(buffer, "." + c.big + std::string(9 - c.width, '.')) << c.width;
    }
}

TEST(LittleEndian, ReadsTheReverseOrder) {
    for (const ByteOrderCase& c : kByteOrderCases) {
        // Reversing the bytes and the reading order must cancel out, so the expected number is
        // unchanged.
        const std::string little(c.big.rbegin(), c.big.rend());
        EXPECT_EQ(little_endian::get(little.data(), c.width), lowBytes(c.value, c.width)) << c.width;
    }
}

}  // namespace
}  // namespace orvik
