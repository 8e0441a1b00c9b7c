#pragma once
// Ownership of values: a Document is a value together with the storage it
// points into, shared by every copy (copies are cheap and values immutable,
// so a document may be read from several threads). A Builder makes one by
// hand.
//
//     Builder b;
//     std::vector<Value> rows;
//     for (...) rows.push_back(b.dictionary({{"id", Value(id)}, {"name", b.text(name)}}));
//     Document table = b.finish(b.array(rows));
//
// A decoded document keeps the decoder's input and views its texts in
// place; dictionary keys are kept once per document.
#include <cstddef>
#include <forward_list>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plist/growing_block.h"
#include "plist/value.h"

namespace orvik::plist {

// Bump allocation in growing chunks, all released together.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { clear(); }

    void* allocate(std::size_t bytes, std::size_t alignment);
    template <class T>
    T* allocateArray(std::size_t count) {
        return static_cast<T*>(allocate(count * sizeof(T), alignof(T)));
    }
    bool holds(const void* pointer) const;
    // Calls f(begin, end) for each chunk.
    template <class F>
    void forEachChunk(F&& f) const {
        for (const Chunk& chunk : chunks_) f(chunk.memory, chunk.memory + chunk.size);
    }
    // The bytes of all chunks.
    std::size_t reserved() const;
    // Gives back the end of the latest allocation, of which only `used`
    // bytes were needed.
    void trim(const void* block, std::size_t size, std::size_t used);
    void clear();

private:
    struct Chunk {
        std::byte* memory;
        std::size_t size;
    };
    Chunk newChunk(std::size_t size);
    std::vector<Chunk> chunks_;
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    std::size_t nextSize_ = 4096;
};

// What a document's values point into.
class Storage {
public:
    Arena arena;
    std::string input;                                 // the decoded bytes, viewed in place
    std::shared_ptr<const std::string> shared;         // or the caller's, shared
    std::forward_list<Date> dates;                     // dates at a fixed offset
    std::shared_ptr<const void> index;                 // how a binary input is read in place
    std::vector<std::shared_ptr<const Storage>> kept;  // other documents referenced, not copied
    // Large blocks of elements and entries a reader handed over whole.
    std::forward_list<GrowingBlock<Value>> elementBlocks;
    std::forward_list<GrowingBlock<StoredEntry>> entryBlocks;
    std::forward_list<GrowingBlock<std::uint8_t>> codeBlocks;  // of packed arrays

    // Whether `pointer` lies in memory this storage keeps alive.
    bool holds(const void* pointer) const;
    // Calls f(begin, end) for every piece of memory this storage keeps
    // alive, those of the storages it keeps included.
    void forEachRange(const std::function<void(const void*, const void*)>& f) const;
    // About how many bytes it keeps alive, those of the storages it keeps
    // included.
    std::size_t heldBytes() const;
};

class Document : public Value {
public:
    Document() = default;
    // Copies `value` and everything below it into storage of its own.
    Document(const Value& value);
    // The same from anything a value is made of: a literal, a view.
    template <class T>
    requires(std::is_constructible_v<Value, T> && !std::is_base_of_v<Value, std::remove_cvref_t<T>> &&
             !std::is_same_v<std::remove_cvref_t<T>, std::string>) Document(T&& literal)
        : Document(Value(std::forward<T>(literal))) {}
    // A text: copied, or kept when handed over (a temporary string, which a
    // Value cannot view, or std::move).
    template <class S>
    requires std::is_same_v<std::remove_cvref_t<S>, std::string> Document(S&& text)
        : Document(fromText(std::forward<S>(text))) {}
    Document(const Value& root, std::shared_ptr<const Storage> storage) : Value(root), storage_(std::move(storage)) {}

    Document(const Document&) = default;
    Document& operator=(const Document&) = default;
    // Out of line: inlined, g++ 12 takes the move of an optional document
    // inside a message for a read of uninitialized memory and warns.
    Document(Document&& other) noexcept;
    Document& operator=(Document&& other) noexcept;

    const Value& root() const { return *this; }
    // A value inside this document, owning as much as this one does.
    Document part(const Value& inner) const { return Document(inner, storage_); }
    // This value with little else: a copy in storage of its own when the
    // copy, storage included, would take at most half of what the storage
    // now keeps alive (a small part of a large decoded document then lets
    // the rest go), otherwise this document as it is (a part that is most
    // of its document, or of a small one, keeps it, uncopied).
    Document compact() const;
    const std::shared_ptr<const Storage>& storage() const { return storage_; }

private:
    static Document fromText(const std::string& text) { return Document(Value(std::string_view(text))); }
    static Document fromText(std::string&& text);

    std::shared_ptr<const Storage> storage_;
};

// Keys kept once per document, found through an open-addressing table of
// the key records themselves: a dictionary of a million distinct keys costs
// a few words per key, not a node each.
class KeyTable {
public:
    explicit KeyTable(Storage& storage) : storage_(storage) {}
    // `inPlace`: the text lies in memory the storage keeps, so it need not
    // be copied.
    const KeyText* key(std::string_view text, bool inPlace = false);
    const KeyText* find(std::string_view text) const;

private:
    Storage& storage_;
    std::vector<const KeyText*> slots_;  // nullptr: empty; at most 3/4 used
    std::size_t used_ = 0;

    std::size_t slotOf(std::string_view text) const;
    void grow();
};

// Copies of texts, data, dates and containers into one storage. Used by the
// decoders and, through Builder, by code that makes values by hand.
class Store {
public:
    explicit Store(Storage& storage) : storage_(storage), keys_(storage) {}

    Value text(std::string_view text);
    Value data(Data data);
    Value date(const Date& date);
    // Copies the handles, not what they point to.
    Value array(std::span<const Value> elements);
    // Sorts `entries` by key (a later entry of the same key wins) and copies
    // the result; the keys must be this storage's.
    Value dictionary(std::span<StoredEntry> entries);
    // The same, taking the block over instead of copying it; it is left
    // empty. For the large blocks a reader gathers.
    Value takeArray(GrowingBlock<Value>& elements);
    Value takeDictionary(GrowingBlock<StoredEntry>& entries);
    // A packed array (value.h) of the codes from `from` on: the palette is
    // copied; the codes are taken over when they are all the block holds
    // (it is left empty), otherwise copied and dropped from it.
    Value packedArray(std::span<const Value> palette, GrowingBlock<std::uint8_t>& codes, std::size_t from);
    const KeyText* key(std::string_view text, bool inPlace = false) { return keys_.key(text, inPlace); }
    const KeyText* knownKey(std::string_view text) const { return keys_.find(text); }
    Storage& storage() { return storage_; }

private:
    Storage& storage_;
    KeyTable keys_;
};

// Makes values by hand. What it is given may be anything: what the new
// document does not already keep is copied in.
class Builder {
public:
    Builder();

    Value text(std::string_view text) { return store_.text(text); }
    Value data(Data data) { return store_.data(data); }
    Value date(const Date& date) { return store_.date(date); }
    Value array(Array elements);
    // An array of `count` elements, element k being make(k): made straight
    // into the document, with no list on the side.
    template <class Make>
    Value arrayOf(std::size_t count, Make&& make) {
        if (count == 0) return store_.array({});
        Value* block = arrayBlock(count);
        for (std::size_t k = 0; k < count; ++k) new (block + k) Value(adopt(make(k)));
        return Value::storedArray(block, count);
    }
    Value dictionary(Dictionary entries);
    // The document's value, referenced without copying: its storage is kept.
    Value keep(const Document& document);
    // `value` as this document holds it: itself when it lies in storage the
    // document keeps, a copy otherwise.
    Value adopt(const Value& value);
    Document finish(const Value& root);

private:
    const KeyText* key(std::string_view text);
    Value copyScalar(const Value& value);
    Value* arrayBlock(std::size_t count);
    // Whether `pointer` lies in this document's own storage or in one it
    // keeps: the kept ones through a sorted list of their memory, so that a
    // dictionary of many kept documents is built in n log n, not n squared.
    bool holds(const void* pointer);
    bool holdsOwn(const void* pointer) const;

    std::shared_ptr<Storage> storage_;
    Store store_;
    std::unordered_set<const Storage*> kept_;
    std::map<const char*, const char*> keptRanges_;  // begin -> end
};

// A dictionary made by hand one entry at a time, each value a document of
// its own (kept, not copied, when the dictionary is built).
class DictionaryBuilder {
public:
    bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }
    const Document* find(std::string_view key) const {
        auto found = entries_.find(key);
        return found != entries_.end() ? &found->second : nullptr;
    }
    // A later value under the same key replaces the earlier one (and the key
    // is then not copied again).
    template <class Key>
    requires std::is_convertible_v<Key, std::string_view>
    void set(Key&& key, Document value) {
        if (const auto found = entries_.find(std::string_view(key)); found != entries_.end()) {
            found->second = std::move(value);
        } else {
            entries_.emplace(std::forward<Key>(key), std::move(value));
        }
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // (key, document) pairs in key order.
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    Document build() const;

private:
    std::map<std::string, Document, std::less<>> entries_;
};

}  // namespace orvik::plist
