#pragma once
// The stack of containers open in a walk over a value, for the writers that
// go through nesting on the heap instead of the call stack.
#include <cstddef>
#include <string_view>
#include <vector>

#include "plist/plist.h"
#include "plist/value.h"

namespace orvik::plist {

// A container being walked: its elements and the position of the next. A
// made array (plist.h) hands out small dictionaries, which are walked from
// a copy of their entries held here.
struct OpenContainer {
    Array array;
    Dictionary dictionary;
    bool isDictionary = false;
    std::size_t next = 0;
    int depth = 0;
    const MadeArray* made = nullptr;
    bool isSmall = false;
    SmallDictionary small;

    static OpenContainer ofMade(const MadeArray& made, int depth) {
        OpenContainer open;
        open.made = &made;
        open.depth = depth;
        return open;
    }
    static OpenContainer ofSmall(const SmallDictionary& small, int depth) {
        OpenContainer open;
        open.isDictionary = open.isSmall = true;
        open.small = small;
        open.depth = depth;
        return open;
    }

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
    std::size_t size() const {
        if (made != nullptr) return made->count;
        if (isSmall) return small.size;
        return isDictionary ? dictionary.size() : array.size();
    }
    // The next element that is not "no value", with its key for a
    // dictionary; false at the end. Not for a made array (nextMade).
    bool nextChild(Value& child, std::string_view& key) {
        while (next < size()) {
            const std::size_t at = next++;
            if (isSmall) {
                child = small.entries[at].value;
                key = small.entries[at].key;
                return true;
            }
            child = isDictionary ? dictionary.value(at) : array[at];
            if (child.isNone()) continue;
            if (isDictionary) key = dictionary.key(at);
            return true;
        }
        return false;
    }
    // The next element of a made array; false at the end.
    bool nextMade(SmallDictionary& child) {
        if (next == made->count) return false;
        child = made->element(next++);
        return true;
    }
    // Whether it holds nothing but "no value".
    bool empty() const {
        if (made != nullptr || isSmall) return size() == 0;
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
// A made array's elements are opened on the way, as small dictionaries.
inline bool nextInWalk(std::vector<OpenContainer>& open, Value& child, std::string_view& key) {
    while (!open.empty()) {
        if (open.back().made != nullptr) {
            SmallDictionary element;
            if (!open.back().nextMade(element)) {
                open.pop_back();
                continue;
            }
            open.push_back(OpenContainer::ofSmall(element, open.back().depth + 1));
            continue;
        }
        if (open.back().nextChild(child, key)) return true;
        open.pop_back();
    }
    return false;
}

}  // namespace orvik::plist
