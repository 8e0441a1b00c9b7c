// Binary "bplist00" reader. The document keeps the input and reads its
// containers where they lie (binary_index.h); decoding checks every object
// reachable from the top first: offsets, counts and references against the
// input, no reference back into the path being read (a cycle), the nesting
// bound, and the decoding budget, counted at every reference so that shared
// parts cannot expand past it. UTF-16 texts are converted then, and a
// dictionary whose keys are out of order or repeated is put in order.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/big_endian.h"

#include "plist/binary_index.h"
#include "plist/budget.h"
#include "plist/datetext.h"
#include "plist/decode_internal.h"
#include "plist/plist.h"
#include "plist/utf.h"

namespace orvik::plist {
namespace {

// Counted from the end of the input. Bytes 6 and 7 hold the two widths; three 8-byte numbers
// follow from byte 8: object count, top object and position of the offset table.
constexpr std::size_t kTrailerSize = 32;

// The count in a marker's low nibble, or the integer object after it; `pos`
// moves past it. Unchecked: for objects already checked.
std::uint64_t countAt(const std::uint8_t* data, std::uint8_t marker, std::uint64_t& pos) {
    const std::uint64_t nibble = marker & 0x0F;
    if (nibble != 0x0F) return nibble;
    const std::size_t width = std::size_t{1} << (data[pos] & 0x0F);
    const std::uint64_t value = big_endian::get(data + pos + 1, width);
    pos += 1 + width;
    return value;
}

struct Header {
    bool container = false;
    bool dictionary = false;
    std::uint64_t count = 0;
    std::uint64_t references = 0;  // position of the first reference
};
struct Open {
    std::uint64_t object;
    Header header;
    std::uint64_t next;
    bool ordered;  // dictionary keys already in order and distinct
};

// What the check walks with: the containers open on the path from the top,
// and a mark for each object on it. Kept from one document to the next on
// each thread, so that reading one small frame after another allocates
// nothing for it; what a large document grew is let go after it.
struct Walk {
    std::vector<bool> onPath;
    std::vector<Open> open;
    bool busy = false;
};
constexpr std::size_t kKeptWalkBytes = 64 * 1024;

Walk& threadWalk() {
    thread_local Walk walk;
    return walk;
}

class Checker {
public:
    Checker(std::string_view bytes, Store& store)
        : data_(reinterpret_cast<const std::uint8_t*>(bytes.data())),
          size_(bytes.size()),
          store_(store),
          budget_(bytes.size()),
          walk_(threadWalk().busy ? ownWalk_ : threadWalk()),
          onPath_(walk_.onPath),
          open_(walk_.open) {
        walk_.busy = true;
        open_.clear();
    }
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;
    ~Checker() {
        open_.clear();
        walk_.busy = false;
        if (onPath_.capacity() / 8 + open_.capacity() * sizeof(Open) > kKeptWalkBytes) {
            std::vector<bool>().swap(onPath_);
            std::vector<Open>().swap(open_);
        }
    }

    Result<Value> run() {
        if (size_ < 8 + kTrailerSize || std::memcmp(data_, "bplist", 6) != 0) {
            return fail("binary property list too short");
        }
        const std::uint8_t* trailer = data_ + size_ - kTrailerSize;
        offsetWidth_ = trailer[6];
        referenceWidth_ = trailer[7];
        const std::uint64_t count = big_endian::get(trailer + 8, 8);
        const std::uint64_t top = big_endian::get(trailer + 16, 8);
        const std::uint64_t table = big_endian::get(trailer + 24, 8);
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || referenceWidth_ < 1 || referenceWidth_ > 8) {
            return fail("invalid binary property list trailer");
        }
        const std::uint64_t end = size_ - kTrailerSize;
        if (count == 0 || top >= count || table < 8 || table > end || count > (end - table) / offsetWidth_) {
            return fail("invalid binary property list trailer");
        }
        if (count > UINT32_MAX) return fail("binary property list too large");
        count_ = count;
        table_ = table;
        auto index = std::make_shared<BinaryIndex>(data_, table_, count_, offsetWidth_, referenceWidth_);
        index_ = index.get();
        store_.storage().index = index;
        onPath_.assign(count, false);
        ORVIK_TRY_VOID(checkTree(top));
        return index_->object(top);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    Store& store_;
    Budget budget_;
    unsigned offsetWidth_ = 0, referenceWidth_ = 0;
    std::uint64_t count_ = 0, table_ = 0;
    BinaryIndex* index_ = nullptr;
    Walk ownWalk_;  // when the thread's is in use
    Walk& walk_;
    std::vector<bool>& onPath_;
    std::vector<Open>& open_;
    std::string scratch_;

    Result<std::uint64_t> offsetOf(std::uint64_t object) {
        const std::uint64_t offset = BinaryIndex::number(data_ + table_ + object * offsetWidth_, offsetWidth_);
        if (offset < 8 || offset >= table_) return fail(fmt::format("object {} out of range", object));
        return offset;
    }

    Result<std::uint64_t> countAt(std::uint8_t marker, std::uint64_t& pos) {
        const std::uint64_t nibble = marker & 0x0F;
        if (nibble != 0x0F) return nibble;
        if (pos >= table_) return fail("truncated object");
        const std::uint8_t intMarker = data_[pos];
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) return fail("invalid object count");
        const std::size_t width = std::size_t{1} << (intMarker & 0x0F);
        if (table_ - pos - 1 < width) return fail("truncated object");
        const std::uint64_t value = big_endian::get(data_ + pos + 1, width);
        pos += 1 + width;
        return value;
    }

    // The bytes [pos, pos + length) must lie before the offset table.
    bool fits(std::uint64_t pos, std::uint64_t length) const { return pos <= table_ && length <= table_ - pos; }

    Result<std::uint64_t> referenceAt(std::uint64_t pos) {
        const std::uint64_t reference = BinaryIndex::number(data_ + pos, referenceWidth_);
        if (reference >= count_) return fail(fmt::format("reference {} out of range", reference));
        return reference;
    }

    // Charged on each visit, not once per object: a text of 1000 bytes referenced five times costs
    // its 1000 bytes five times.
    Result<void> spend(std::uint64_t bytes) {
        if (!budget_.spend(1, bytes)) return fail(Budget::kExceeded);
        return {};
    }

    // Converts a UTF-16 text once, for the index to hand out.
    void convert(std::uint64_t object, const std::uint8_t* units, std::size_t count) {
        if (index_->converted.contains(object)) return;
        const std::string text = utf::fromUtf16be(units, count);
        index_->converted.emplace(object, *store_.text(text).get<std::string_view>());
    }

    // Checks the object itself, not what it refers to.
    Result<Header> check(std::uint64_t object) {
        ORVIK_TRY(auto offset, offsetOf(object));
        std::uint64_t pos = offset;
        const std::uint8_t marker = data_[pos++];
        const std::uint8_t nibble = marker & 0x0F;
        Header header;
        switch (marker & 0xF0) {
            case 0x00:
                if (marker == 0x08 || marker == 0x09) {
                    ORVIK_TRY_VOID(spend(0));
                    return header;
                }
                break;
            case 0x10:
                if (nibble > 4) break;
                if (!fits(pos, std::size_t{1} << nibble)) return fail("truncated integer");
                ORVIK_TRY_VOID(spend(0));
                return header;
            case 0x20:
                if (nibble != 2 && nibble != 3) break;
                if (!fits(pos, std::size_t{1} << nibble)) return fail("truncated real");
                ORVIK_TRY_VOID(spend(0));
                return header;
            case 0x30:
                if (marker != 0x33) break;
                if (!fits(pos, 8)) return fail("truncated date");
                ORVIK_TRY_VOID(spend(0));
                if (!datetext::fromReferenceSeconds(std::bit_cast<double>(big_endian::get(data_ + pos, 8)))) {
                    return fail("date out of range");
                }
                return header;
            case 0x40:
            case 0x50:
            case 0x60:
            case 0x70: {
                ORVIK_TRY(auto count, countAt(marker, pos));
                const std::uint64_t unit = (marker & 0xF0) == 0x60 ? 2 : 1;
                if (count > table_ / unit || !fits(pos, count * unit)) return fail("truncated object");
                if (count > UINT32_MAX) return fail("text or data larger than 4 GiB");
                ORVIK_TRY_VOID(spend(count * unit));
                if ((marker & 0xF0) == 0x60) convert(object, data_ + pos, static_cast<std::size_t>(count));
                // Texts of 8-bit units are UTF-8, read in place: ASCII by the
                // name of 0x5n, but some writers store UTF-8 there, and 0x7n
                // is the later versions' UTF-8 text. Other bytes are refused
                // rather than carried into output that cannot hold them.
                if ((marker & 0xF0) == 0x50 || (marker & 0xF0) == 0x70) {
                    const std::string_view bytes(reinterpret_cast<const char*>(data_ + pos),
                                                 static_cast<std::size_t>(count));
                    if (!utf::isUtf8(bytes)) return fail("text is not UTF-8");
                }
                return header;
            }
            case 0x80:
                if (std::size_t{nibble} + 1 > 8) break;
                if (!fits(pos, std::size_t{nibble} + 1)) return fail("truncated identifier");
                ORVIK_TRY_VOID(spend(0));
                return header;
            case 0xA0:
            case 0xC0:
            case 0xD0: {
                ORVIK_TRY(auto count, countAt(marker, pos));
                header.container = true;
                header.dictionary = (marker & 0xF0) == 0xD0;
                const std::uint64_t references = count * (header.dictionary ? 2 : 1);
                if (count > table_ || !fits(pos, references * referenceWidth_)) return fail("truncated container");
                ORVIK_TRY_VOID(spend(0));
                header.count = count;
                header.references = pos;
                return header;
            }
            default: break;
        }
        return fail(fmt::format("unsupported object type 0x{:02x}", marker));
    }

    // A dictionary key: a text object, counted like any value.
    Result<std::string_view> checkKey(std::uint64_t object) {
        ORVIK_TRY(auto offset, offsetOf(object));
        const std::uint8_t kind = data_[offset] & 0xF0;
        // Tested ahead of check() so that a container cannot serve as a key. text() has to come
        // after check(), which converts a UTF-16 key and bounds the others.
        if (kind != 0x50 && kind != 0x60 && kind != 0x70) return fail("dictionary key is not a text");
        ORVIK_TRY_VOID(check(object));
        return index_->text(object);
    }

    Result<void> open(std::uint64_t object, const Header& header) {
        if (open_.size() >= static_cast<std::size_t>(kMaxDepth)) return fail("nesting too deep");
        // The mark is set only while the container is on the stack. Two siblings may therefore
        // share one container, but none can contain itself.
        if (onPath_[object]) return fail("reference cycle");
        onPath_[object] = true;
        bool ordered = true;
        if (header.dictionary) {
            std::string_view previous;
            for (std::uint64_t k = 0; k < header.count; ++k) {
                ORVIK_TRY(auto reference, referenceAt(header.references + k * referenceWidth_));
                ORVIK_TRY(auto key, checkKey(reference));
                // Keys must rise strictly: equal neighbours also clear the flag, so a, b, b is put
                // in order later although it is sorted.
                if (k > 0 && !(previous < key)) ordered = false;
                previous = key;
            }
        }
        open_.push_back({object, header, 0, ordered});
        return {};
    }

    // Puts a dictionary whose keys were out of order or repeated in order,
    // the last of equal keys kept. Its values are checked by now. The
    // positions are sorted, not entries made for them all: a dictionary of
    // a million references to one key takes four bytes each for a moment,
    // and one entry.
    void reorder(const Open& dictionary) {
        if (index_->reordered.contains(dictionary.object)) return;
        const auto count = static_cast<std::size_t>(dictionary.header.count);
        const std::uint8_t* references = data_ + dictionary.header.references;
        const auto keyAt = [&](std::uint32_t at) { return index_->text(index_->referenceAt(references, at)); };
        std::vector<std::uint32_t> order(count);
        for (std::size_t k = 0; k < count; ++k) order[k] = static_cast<std::uint32_t>(k);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const std::uint64_t objectA = index_->referenceAt(references, a),
                                objectB = index_->referenceAt(references, b);
            if (objectA == objectB) return a < b;  // the same key object: no text to compare
            const std::string_view left = index_->text(objectA), right = index_->text(objectB);
            return left < right || (left == right && a < b);
        });
        // A later one of the same key follows.
        const auto replaced = [&](std::size_t k) { return k + 1 < count && keyAt(order[k + 1]) == keyAt(order[k]); };
        std::size_t distinct = 0;
        for (std::size_t k = 0; k < count; ++k) distinct += replaced(k) ? 0 : 1;
        GrowingBlock<StoredEntry> entries;
        entries.reserve(distinct);
        for (std::size_t k = 0; k < count; ++k) {
            if (replaced(k)) continue;
            const std::string_view key = keyAt(order[k]);
            const bool inPlace = key.empty() || (key.data() >= reinterpret_cast<const char*>(data_) &&
                                                 key.data() < reinterpret_cast<const char*>(data_ + size_));
            entries.push_back(
                {store_.key(key, inPlace), index_->object(index_->referenceAt(references, count + order[k]))});
        }
        index_->reordered.emplace(dictionary.object, store_.takeDictionary(entries));
    }

    Result<void> checkTree(std::uint64_t top) {
        ORVIK_TRY(auto header, check(top));
        if (!header.container) return {};
        ORVIK_TRY_VOID(open(top, header));
        while (!open_.empty()) {
            Open& current = open_.back();
            // All values are checked. The mark is cleared so that a later sibling may refer to
            // this container again, and reorder() runs before the pop because current lives on the
            // stack.
            if (current.next == current.header.count) {
                onPath_[current.object] = false;
                if (current.header.dictionary && !current.ordered) reorder(current);
                open_.pop_back();
                continue;
            }
            // Advanced before open() is called: that may move the stack's elements, after which
            // current must not be used.
            const std::uint64_t at = current.next++;
            const std::uint64_t slot = current.header.dictionary ? current.header.count + at : at;
            ORVIK_TRY(auto reference, referenceAt(current.header.references + slot * referenceWidth_));
            ORVIK_TRY(auto child, check(reference));
            if (child.container) {
                ORVIK_TRY_VOID(open(reference, child));
            }
        }
        return {};
    }
};

}  // namespace

// --- reading in place -----------------------------------------------------

BinaryIndex::Container BinaryIndex::container(std::uint32_t object) const {
    // Reads the count afresh on each call, since a lazy handle holds just the object number. The
    // reference list starts right after the count.
    std::uint64_t pos = offsetOf(object);
    const std::uint8_t marker = data_[pos++];
    const std::uint64_t count = countAt(data_, marker, pos);
    return {static_cast<std::size_t>(count), data_ + pos};
}

std::string_view BinaryIndex::text(std::uint64_t object) const {
    std::uint64_t pos = offsetOf(object);
    const std::uint8_t marker = data_[pos++];
    // check() stored the converted form when it accepted the object; at() would throw for a text
    // that was never checked.
    if ((marker & 0xF0) == 0x60) return converted.at(object);
    const std::uint64_t count = countAt(data_, marker, pos);
    return {reinterpret_cast<const char*>(data_ + pos), static_cast<std::size_t>(count)};
}

Value BinaryIndex::object(std::uint64_t object) const {
    std::uint64_t pos = offsetOf(object);
    const std::uint8_t marker = data_[pos++];
    const std::uint8_t nibble = marker & 0x0F;
    const std::uint8_t* p = data_ + pos;
    switch (marker & 0xF0) {
        case 0x00: return Value(marker == 0x09);
        case 0x10: {
            const std::size_t width = std::size_t{1} << nibble;
            if (width < 8) return Value(big_endian::get(p, width));
            if (width == 8) {
                const std::uint64_t raw = big_endian::get(p, 8);
                if (raw >> 63) return Value(static_cast<std::int64_t>(raw));
                return Value(raw);
            }
            const std::uint64_t high = big_endian::get(p, 8);
            const std::uint64_t low = big_endian::get(p + 8, 8);
            if (high == ~std::uint64_t{0}) return Value(static_cast<std::int64_t>(low));
            return Value(low);
        }
        case 0x20:
            if (nibble == 2) return Value(std::bit_cast<float>(static_cast<std::uint32_t>(big_endian::get(p, 4))));
            return Value(std::bit_cast<double>(big_endian::get(p, 8)));
        case 0x30: return Value(*datetext::fromReferenceSeconds(std::bit_cast<double>(big_endian::get(p, 8))));
        case 0x40: {
            const std::uint64_t count = countAt(data_, marker, pos);
            return Value(Data(data_ + pos, static_cast<std::size_t>(count)));
        }
        case 0x50:
        case 0x60:
        case 0x70: return Value(text(object));
        case 0x80: return Value(Uid{big_endian::get(p, std::size_t{nibble} + 1)});
        case 0xA0:
        case 0xC0: return Value::lazy(Kind::Array, this, static_cast<std::uint32_t>(object));
        default:
            if (!reordered.empty()) {
                if (auto found = reordered.find(object); found != reordered.end()) return found->second;
            }
            return Value::lazy(Kind::Dictionary, this, static_cast<std::uint32_t>(object));
    }
}

// --- entry points -----------------------------------------------------------

Result<Document> decodeBinaryDocument(std::shared_ptr<Storage> storage, std::string_view bytes) {
    return readDocument(std::move(storage), [&](Store& store) { return Checker(bytes, store).run(); });
}

Result<Document> decodeBinary(Input bytes) { return decodeReadOnly(std::move(bytes), decodeBinaryDocument); }

}  // namespace orvik::plist
