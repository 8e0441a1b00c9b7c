#pragma once
// Builds the containers of a document as a reader meets their parts: the
// elements and entries of open containers wait on stacks of their own and
// are copied into the document when the container closes. Nothing recurses.
#include <vector>

#include "plist/document.h"

namespace orvik::plist {

class Assembler {
public:
    explicit Assembler(Store& store) : store_(store) {}

    std::size_t depth() const { return open_.size(); }
    bool inDictionary() const { return !open_.empty() && open_.back().dictionary; }

    void openArray() { open_.push_back({false, elements_.size(), nullptr}); }
    void openDictionary() { open_.push_back({true, entries_.size(), nullptr}); }
    // The key of the next entry of the open dictionary.
    void key(const KeyText* key) { open_.back().key = key; }
    // An element of the open array, the value of the pending key, or the
    // whole document when nothing is open.
    void add(const Value& value) {
        if (open_.empty()) {
            root_ = value;
        } else if (open_.back().dictionary) {
            entries_.push_back({open_.back().key, value});
            open_.back().key = nullptr;
        } else {
            elements_.push_back(value);
        }
    }
    // Closes the innermost container and adds it where it belongs. A large
    // one that is all there is on its stack takes the stack's block over
    // instead of a copy, which would double what it takes for a moment.
    void close() {
        constexpr std::size_t kTakeOver = 4096;
        const Open top = open_.back();
        open_.pop_back();
        Value done;
        if (top.start == 0 && (top.dictionary ? entries_.size() : elements_.size()) >= kTakeOver) {
            done = top.dictionary ? store_.takeDictionary(entries_) : store_.takeArray(elements_);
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
    struct Open {
        bool dictionary;
        std::size_t start;
        const KeyText* key;  // dictionary: the key waiting for its value
    };
    Store& store_;
    std::vector<Open> open_;
    GrowingBlock<Value> elements_;
    GrowingBlock<StoredEntry> entries_;
    Value root_;
};

}  // namespace orvik::plist
