// Binary "bplist00" reader. Every offset, count and reference is checked
// against the input; a reference back into the path being read (a cycle)
// fails, and so does input whose shared references would expand past the
// decoding budget.
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "plist/budget.h"
#include "plist/datetext.h"
#include "plist/memory_guard.h"
#include "plist/plist.h"
#include "plist/utf.h"

namespace orvik::plist {
namespace {

constexpr std::size_t kTrailerSize = 32;

std::uint64_t readBig(const std::uint8_t* p, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < width; ++k) value = (value << 8) | p[k];
    return value;
}

class Reader {
public:
    explicit Reader(std::string_view bytes)
        : data_(reinterpret_cast<const std::uint8_t*>(bytes.data())), size_(bytes.size()), budget_(bytes.size()) {}

    Result<Value> run() {
        if (size_ < 8 + kTrailerSize || std::memcmp(data_, "bplist", 6) != 0) {
            return fail("binary property list too short");
        }
        const std::uint8_t* trailer = data_ + size_ - kTrailerSize;
        offsetWidth_ = trailer[6];
        refWidth_ = trailer[7];
        const std::uint64_t count = readBig(trailer + 8, 8);
        const std::uint64_t top = readBig(trailer + 16, 8);
        const std::uint64_t table = readBig(trailer + 24, 8);
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8) {
            return fail("invalid binary property list trailer");
        }
        const std::uint64_t end = size_ - kTrailerSize;
        if (count == 0 || top >= count || table < 8 || table > end ||
            count > (end - table) / offsetWidth_) {
            return fail("invalid binary property list trailer");
        }
        count_ = count;
        table_ = table;
        onPath_.assign(count, false);
        return read(top, 0);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offsetWidth_ = 0, refWidth_ = 0;
    std::uint64_t count_ = 0, table_ = 0;
    std::vector<bool> onPath_;
    Budget budget_;

    Result<std::uint64_t> offsetOf(std::uint64_t index) {
        const std::uint64_t offset = readBig(data_ + table_ + index * offsetWidth_, offsetWidth_);
        if (offset < 8 || offset >= table_) return fail(fmt::format("object {} out of range", index));
        return offset;
    }

    // Reads the count in the marker's low nibble or the integer after it;
    // `pos` moves past it.
    Result<std::uint64_t> countAt(std::uint8_t marker, std::uint64_t& pos) {
        const std::uint64_t nibble = marker & 0x0F;
        if (nibble != 0x0F) return nibble;
        if (pos >= table_) return fail("truncated object");
        const std::uint8_t intMarker = data_[pos];
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) return fail("invalid object count");
        const std::size_t width = std::size_t{1} << (intMarker & 0x0F);
        if (table_ - pos - 1 < width) return fail("truncated object");
        const std::uint64_t value = readBig(data_ + pos + 1, width);
        pos += 1 + width;
        return value;
    }

    // The bytes [pos, pos + length) must lie before the offset table.
    bool fits(std::uint64_t pos, std::uint64_t length) const {
        return pos <= table_ && length <= table_ - pos;
    }

    Result<std::uint64_t> refAt(std::uint64_t pos) {
        const std::uint64_t ref = readBig(data_ + pos, refWidth_);
        if (ref >= count_) return fail(fmt::format("reference {} out of range", ref));
        return ref;
    }

    bool spend(std::uint64_t bytes) { return budget_.spend(1, bytes); }

    Result<std::string> keyText(std::uint64_t index) {
        auto offset = offsetOf(index);
        if (!offset) return fail(offset.error());
        const std::uint8_t kind = data_[*offset] & 0xF0;
        if (kind != 0x50 && kind != 0x60 && kind != 0x70) return fail("dictionary key is not a text");
        // Short byte texts, the usual keys, are read in place.
        if (kind == 0x50 && (data_[*offset] & 0x0F) != 0x0F) {
            const std::uint64_t length = data_[*offset] & 0x0F;
            if (!fits(*offset + 1, length)) return fail("truncated object");
            if (!spend(length)) return fail(Budget::kExceeded);
            return std::string(reinterpret_cast<const char*>(data_ + *offset + 1), static_cast<std::size_t>(length));
        }
        auto key = read(index, 0);
        if (!key) return fail(key.error());
        return std::move(*key->get<std::string>());
    }

    Result<Value> read(std::uint64_t index, int depth) {
        auto offsetResult = offsetOf(index);
        if (!offsetResult) return fail(offsetResult.error());
        std::uint64_t pos = *offsetResult;
        const std::uint8_t marker = data_[pos++];
        const std::uint8_t nibble = marker & 0x0F;
        switch (marker & 0xF0) {
            case 0x00:
                if (marker == 0x08 || marker == 0x09) {
                    if (!spend(0)) return fail(Budget::kExceeded);
                    return Value(marker == 0x09);
                }
                break;
            case 0x10: {
                if (nibble > 4) break;
                const std::size_t width = std::size_t{1} << nibble;
                if (!fits(pos, width)) return fail("truncated integer");
                if (!spend(0)) return fail(Budget::kExceeded);
                const std::uint8_t* p = data_ + pos;
                if (width < 8) return Value(readBig(p, width));
                if (width == 8) {
                    const std::uint64_t raw = readBig(p, 8);
                    if (raw >> 63) return Value(static_cast<std::int64_t>(raw));
                    return Value(raw);
                }
                const std::uint64_t high = readBig(p, 8);
                const std::uint64_t low = readBig(p + 8, 8);
                if (high == ~std::uint64_t{0}) return Value(static_cast<std::int64_t>(low));
                return Value(low);
            }
            case 0x20: {
                if (nibble != 2 && nibble != 3) break;
                const std::size_t width = std::size_t{1} << nibble;
                if (!fits(pos, width)) return fail("truncated real");
                if (!spend(0)) return fail(Budget::kExceeded);
                if (width == 4) return Value(std::bit_cast<float>(static_cast<std::uint32_t>(readBig(data_ + pos, 4))));
                return Value(std::bit_cast<double>(readBig(data_ + pos, 8)));
            }
            case 0x30: {
                if (marker != 0x33) break;
                if (!fits(pos, 8)) return fail("truncated date");
                if (!spend(0)) return fail(Budget::kExceeded);
                auto date = datetext::fromReferenceSeconds(std::bit_cast<double>(readBig(data_ + pos, 8)));
                if (!date) return fail("date out of range");
                return Value(*date);
            }
            case 0x40:
            case 0x50:
            case 0x60:
            case 0x70: {
                auto count = countAt(marker, pos);
                if (!count) return fail(count.error());
                const std::uint64_t unit = (marker & 0xF0) == 0x60 ? 2 : 1;
                if (*count > table_ / unit || !fits(pos, *count * unit)) return fail("truncated object");
                if (!spend(*count * unit)) return fail(Budget::kExceeded);
                const std::uint8_t* p = data_ + pos;
                const auto length = static_cast<std::size_t>(*count);
                switch (marker & 0xF0) {
                    case 0x40:
                        return Value(Data(p, p + length));
                    case 0x60:
                        return Value(utf::fromUtf16be(p, length));
                    default:
                        return Value(std::string(reinterpret_cast<const char*>(p), length));
                }
            }
            case 0x80: {
                const std::size_t width = std::size_t{nibble} + 1;
                if (width > 8) break;
                if (!fits(pos, width)) return fail("truncated identifier");
                if (!spend(0)) return fail(Budget::kExceeded);
                return Value(Uid{readBig(data_ + pos, width)});
            }
            case 0xA0:
            case 0xC0:
            case 0xD0: {
                auto countResult = countAt(marker, pos);
                if (!countResult) return fail(countResult.error());
                const bool isDictionary = (marker & 0xF0) == 0xD0;
                const std::uint64_t refs = *countResult * (isDictionary ? 2 : 1);
                if (*countResult > table_ || !fits(pos, refs * refWidth_)) return fail("truncated container");
                if (!spend(0)) return fail(Budget::kExceeded);
                if (depth >= kMaxDepth) return fail("nesting too deep");
                if (onPath_[index]) return fail("reference cycle");
                onPath_[index] = true;
                Result<Value> result = isDictionary ? readDictionary(pos, *countResult, depth)
                                                    : readArray(pos, *countResult, depth);
                onPath_[index] = false;
                return result;
            }
            default:
                break;
        }
        return fail(fmt::format("unsupported object type 0x{:02x}", marker));
    }

    Result<Value> readArray(std::uint64_t pos, std::uint64_t count, int depth) {
        Array array;
        array.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t k = 0; k < count; ++k) {
            auto ref = refAt(pos + k * refWidth_);
            if (!ref) return fail(ref.error());
            auto element = read(*ref, depth + 1);
            if (!element) return element;
            array.push_back(std::move(*element));
        }
        return Value(std::move(array));
    }

    Result<Value> readDictionary(std::uint64_t pos, std::uint64_t count, int depth) {
        Dictionary dictionary;
        for (std::uint64_t k = 0; k < count; ++k) {
            auto keyRef = refAt(pos + k * refWidth_);
            if (!keyRef) return fail(keyRef.error());
            auto valueRef = refAt(pos + (count + k) * refWidth_);
            if (!valueRef) return fail(valueRef.error());
            auto key = keyText(*keyRef);
            if (!key) return fail(key.error());
            auto element = read(*valueRef, depth + 1);
            if (!element) return element;
            // Keys usually come in order: then the end is the place to insert.
            if (dictionary.empty() || dictionary.rbegin()->first < *key) {
                dictionary.emplace_hint(dictionary.end(), std::move(*key), std::move(*element));
            } else {
                dictionary.insert_or_assign(std::move(*key), std::move(*element));
            }
        }
        return Value(std::move(dictionary));
    }
};

}  // namespace

Result<Value> decodeBinary(std::string_view bytes) {
    return guardMemory([&] {
        Reader reader(bytes);
        return reader.run();
    });
}

}  // namespace orvik::plist
