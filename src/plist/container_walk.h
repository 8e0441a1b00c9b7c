#pragma once
// The stack of containers open in a walk over a value, for the writers that
// go through nesting on the heap instead of the call stack.
#include <cstddef>
#include <string_view>
#include <vector>

#include "plist/value.h"

namespace orvik::plist {

// A container being walked: its elements and the position of the next.
struct OpenContainer {
    Array array;
    Dictionary dictionary;
    bool isDictionary = false;
    std::size_t next = 0;
    int depth = 0;

    static OpenContainer of(const Value& container, int depth) {
        OpenContainer open;
        open.isDictionary = container.kind() == Kind::Dictionary;
        if (open.isDictionary) {
            open.dictionary = *container.get<Dictionary>();
        } else {
            open.array = *container.get<Array>();
        }
        open.depth = depth;
        return open;
    }
    std::size_t size() const { return isDictionary ? dictionary.size() : array.size(); }
    // The next element that is not "no value", with its key for a
    // dictionary; false at the end.
    bool nextChild(Value& child, std::string_view& key) {
        while (next < size()) {
            const std::size_t at = next++;
            child = isDictionary ? dictionary.value(at) : array[at];
            if (child.isNone()) continue;
            if (isDictionary) key = dictionary.key(at);
            return true;
        }
        return false;
    }
    // Whether it holds nothing but "no value".
    bool empty() const {
        if (isDictionary) {
            for (std::size_t k = 0; k < dictionary.size(); ++k) {
                if (!dictionary.value(k).isNone()) return false;
            }
            return true;
        }
        for (const Value element : array) {
            if (!element.isNone()) return false;
        }
        return true;
    }
};

// The next value of a walk: the next child of the innermost open container
// (which stays at the back), closing the containers that are done; false at
// the end of the walk.
inline bool nextInWalk(std::vector<OpenContainer>& open, Value& child, std::string_view& key) {
    while (!open.empty()) {
        if (open.back().nextChild(child, key)) return true;
        open.pop_back();
    }
    return false;
}

}  // namespace orvik::plist
