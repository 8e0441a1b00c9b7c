#pragma once
// Access to the containers of a decoded binary property list where they lie
// in the input. The reader checks every object reachable from the top before
// the document is handed out, so access trusts the bytes; what cannot be
// viewed in place (UTF-16 texts, dictionaries whose keys were not in order)
// was converted then and is looked up here.
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "base/big_endian.h"

#include "plist/value.h"

namespace orvik::plist {

class BinaryIndex {
public:
    struct Container {
        std::size_t count;
        const std::uint8_t* references;  // count (arrays) or 2 * count (dictionaries) references
    };

    BinaryIndex(const std::uint8_t* data, std::uint64_t table, std::uint64_t count, unsigned offsetWidth,
                unsigned referenceWidth)
        : data_(data), table_(table), count_(count), offsetWidth_(offsetWidth), referenceWidth_(referenceWidth) {}

    std::uint64_t offsetOf(std::uint64_t object) const {
        return number(data_ + table_ + object * offsetWidth_, offsetWidth_);
    }
    std::uint64_t referenceAt(const std::uint8_t* references, std::size_t at) const {
        return number(references + at * referenceWidth_, referenceWidth_);
    }
    // A big-endian number of `width` bytes, the usual widths read whole:
    // every access to a value goes through one or two of them.
    static std::uint64_t number(const std::uint8_t* p, unsigned width) {
        switch (width) {
            case 1: return p[0];
            case 2: return (std::uint64_t{p[0]} << 8) | p[1];
            case 4:
                return (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) | (std::uint64_t{p[2]} << 8) | p[3];
            default: return big_endian::get(p, width);
        }
    }
    Container container(std::uint32_t object) const;
    // The value of an object: scalars whole, containers as lazy handles (or
    // the stored form of a reordered dictionary).
    Value object(std::uint64_t object) const;
    // The text of a key object.
    std::string_view text(std::uint64_t object) const;

    // Filled by the reader.
    std::unordered_map<std::uint64_t, std::string_view> converted;  // UTF-16 texts as UTF-8
    std::unordered_map<std::uint64_t, Value> reordered;             // dictionaries put in key order

private:
    const std::uint8_t* data_;
    std::uint64_t table_;
    std::uint64_t count_;
    unsigned offsetWidth_;
    unsigned referenceWidth_;
};

}  // namespace orvik::plist
