#pragma once
// What a decoder may make of an input: one value per input byte and a
// million more, and text and data bytes (counted again wherever a shared one
// is referenced) a bounded multiple of the input. A binary property list may
// store a repeated container once and refer to it from several places (as
// writers that share containers by identity do: a list of one event repeated
// a thousand times takes a few hundred bytes), so the spare million lets such
// sound documents through, while a hostile one that expands shared parts
// without end fails early and at a bounded cost instead of reaching the
// memory and time the expansion would take.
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
    static constexpr std::uint64_t kSpareValues = std::uint64_t{1} << 20;
    static constexpr std::uint64_t kBytesPerInputByte = 32;
    static constexpr std::uint64_t kSpareBytes = std::uint64_t{64} << 20;

    std::uint64_t values_;
    std::uint64_t bytes_;
};

}  // namespace orvik::plist
