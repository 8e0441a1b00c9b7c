#pragma once
// Builds the containers of a document as a reader meets their parts: the
// elements and entries of open containers wait on stacks of their own and
// are copied into the document when the container closes. Nothing recurses.
//
// A long array of few distinct values that hold nothing below them (the
// shape of a hostile input of tiny values: "[1,1,1,...]", "({},{},...)")
// is packed as it is read, one byte per element (PackedArray in value.h),
// rather than a 16-byte handle for each two or three bytes read.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "plist/document.h"

namespace orvik::plist {

// The palette of an array being packed, and the codes' start on the stack
// of codes.
class Packer {
public:
    explicit Packer(std::size_t from) : from_(from) { slots_.fill(0); }

    std::size_t from() const { return from_; }
    std::span<const Value> palette() const { return palette_; }
    // Adds the code of `value`, or false when it cannot be packed: a
    // container with something in it, or a value past the 256th.
    bool pack(const Value& value, GrowingBlock<std::uint8_t>& codes) {
        if (value.isContainer() && value.pointee() != nullptr) return false;
        std::size_t slot = hashOf(value) & (kSlots - 1);
        while (slots_[slot] != 0) {
            const std::uint16_t code = slots_[slot] - 1;
            if (same(palette_[code], value)) {
                codes.push_back(static_cast<std::uint8_t>(code));
                return true;
            }
            slot = (slot + 1) & (kSlots - 1);
        }
        if (palette_.size() == kColours) return false;
        palette_.push_back(value);
        slots_[slot] = static_cast<std::uint16_t>(palette_.size());
        codes.push_back(static_cast<std::uint8_t>(palette_.size() - 1));
        return true;
    }

private:
    static constexpr std::size_t kColours = 256;
    static constexpr std::size_t kSlots = 2 * kColours;

    // Texts and data alike in their bytes are one value, wherever they lie.
    static std::string_view bytesOf(const Value& value) {
        if (value.kind() == Kind::Text) return *value.get<std::string_view>();
        return value.get<Data>()->chars();
    }
    static bool viewsBytes(const Value& value) { return value.kind() == Kind::Text || value.kind() == Kind::Data; }
    static std::size_t hashOf(const Value& value) {
        if (viewsBytes(value))
            return std::hash<std::string_view>{}(bytesOf(value)) ^ static_cast<std::size_t>(value.kind());
        return value.handleHash();
    }
    static bool same(const Value& a, const Value& b) {
        if (a.kind() != b.kind()) return false;
        if (viewsBytes(a)) return bytesOf(a) == bytesOf(b);
        return a.sameHandle(b);
    }

    std::size_t from_;
    std::vector<Value> palette_;
    std::array<std::uint16_t, kSlots> slots_;  // code + 1; 0: empty
};

class Assembler {
public:
    explicit Assembler(Store& store) : store_(store) {}

    std::size_t depth() const { return open_.size(); }
    bool inDictionary() const { return !open_.empty() && open_.back().dictionary; }

    void openArray() { open_.push_back({.dictionary = false, .start = elements_.size()}); }
    void openDictionary() { open_.push_back({.dictionary = true, .start = entries_.size()}); }
    // The key of the next entry of the open dictionary.
    void key(const KeyText* key) { open_.back().key = key; }
    // An element of the open array, the value of the pending key, or the
    // whole document when nothing is open.
    //
    // Kept inline in the readers, as close() is, and the value is handed
    // to nothing out of line: otherwise it goes through memory, stored a
    // field at a time by the reader and loaded whole (or its last six bytes
    // as one word), and each such load waits for the stores to land (a
    // tenth more time to read a text full of small dictionaries). Inline,
    // the handle stays in registers.
    [[gnu::always_inline]] void add(const Value& value) {
        if (open_.empty()) {
            root_ = value;
            return;
        }
        Open& top = open_.back();
        if (top.dictionary) {
            entries_.push_back({top.key, value});
            top.key = nullptr;
            return;
        }
        // Pushed first, even for a packed array, whose path then takes it
        // back from the stack: the value never leaves this inline path.
        elements_.push_back(value);
        if (top.packed) return packLast(top);
        if (elements_.size() - top.start == kPackFrom && !top.triedPacking) tryPacking(top);
    }
    // Closes the innermost container and adds it where it belongs. A large
    // one that is all there is on its stack takes the stack's block over
    // instead of a copy, which would double what it takes for a moment.
    [[gnu::always_inline]] void close() {
        const Open top = open_.back();
        open_.pop_back();
        Value done;
        if (top.packed) {
            done = closePacked();
        } else if (top.start == 0 && (top.dictionary ? entries_.size() : elements_.size()) >= kTakeOver) {
            done = takeOver(top.dictionary);
        } else if (top.dictionary) {
            done = store_.dictionary(std::span<StoredEntry>(entries_).subspan(top.start));
            entries_.resize(top.start);
        } else {
            done = store_.array(std::span<const Value>(elements_).subspan(top.start));
            elements_.resize(top.start);
        }
        add(done);
    }
    const Value& root() const { return root_; }

private:
    // Arrays shorter than this are not worth a palette.
    static constexpr std::size_t kPackFrom = 4096;
    static constexpr std::size_t kTakeOver = 4096;

    // The flags share the first word, so that a frame is no larger than
    // it was before arrays were packed.
    struct Open {
        bool dictionary;
        bool packed = false;  // array: its elements are codes, its palette the last packer
        bool triedPacking = false;
        std::size_t start;
        const KeyText* key = nullptr;  // dictionary: the key waiting for its value
    };

    [[gnu::noinline]] Value takeOver(bool dictionary) {
        return dictionary ? store_.takeDictionary(entries_) : store_.takeArray(elements_);
    }

    // The element just pushed, packed into a code; out of line, so that
    // adding a handle stays a few instructions.
    [[gnu::noinline]] void packLast(Open& top) {
        const Value value = elements_[elements_.size() - 1];
        elements_.resize(elements_.size() - 1);
        if (packers_.back().pack(value, codes_)) return;
        unpack(top);
        elements_.push_back(value);
    }
    [[gnu::noinline]] Value closePacked() {
        const Value done = store_.packedArray(packers_.back().palette(), codes_, packers_.back().from());
        packers_.pop_back();
        return done;
    }
    // Packs the open array's elements, when they all can be.
    [[gnu::noinline]] void tryPacking(Open& top) {
        top.triedPacking = true;
        Packer packer(codes_.size());
        for (std::size_t k = top.start; k < elements_.size(); ++k) {
            if (!packer.pack(elements_[k], codes_)) {
                codes_.resize(packer.from());
                return;
            }
        }
        elements_.resize(top.start);
        packers_.push_back(std::move(packer));
        top.packed = true;
    }
    // Back to handles, for an element that cannot be packed.
    void unpack(Open& top) {
        const Packer& packer = packers_.back();
        const std::span<const Value> palette = packer.palette();
        for (std::size_t k = packer.from(); k < codes_.size(); ++k) elements_.push_back(palette[codes_[k]]);
        codes_.resize(packer.from());
        packers_.pop_back();
        top.packed = false;
    }

    Store& store_;
    std::vector<Open> open_;
    GrowingBlock<Value> elements_;
    GrowingBlock<StoredEntry> entries_;
    GrowingBlock<std::uint8_t> codes_;
    std::vector<Packer> packers_;
    Value root_;
};

}  // namespace orvik::plist
