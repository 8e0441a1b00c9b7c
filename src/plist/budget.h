#pragma once
// What a decoder may make of an input: about one value per input byte, and
// text and data bytes (counted again wherever a shared one is referenced) a
// bounded multiple of the input. No sound document comes near either bound:
// every value of one takes at least a byte of its own (a binary reference
// included), so a hostile document that expands shared parts fails early
// and cheaply instead of reaching the memory the expansion would take.
#include <cstddef>
#include <cstdint>

namespace orvik::plist {

class Budget {
public:
    static constexpr const char* kExceeded = "too many values";

    explicit Budget(std::size_t inputBytes)
        : values_(std::uint64_t{inputBytes} + kSpareValues),
          bytes_(kBytesPerInputByte * std::uint64_t{inputBytes} + kSpareBytes) {}

    // Accounts for `values` more values holding `bytes` more text or data
    // bytes; false once either bound is passed.
    bool spend(std::uint64_t values, std::uint64_t bytes = 0) {
        if (values > values_ || bytes > bytes_) return false;
        values_ -= values;
        bytes_ -= bytes;
        return true;
    }

private:
    static constexpr std::uint64_t kSpareValues = 4096;
    static constexpr std::uint64_t kBytesPerInputByte = 32;
    static constexpr std::uint64_t kSpareBytes = std::uint64_t{64} << 20;

    std::uint64_t values_;
    std::uint64_t bytes_;
};

}  // namespace orvik::plist
