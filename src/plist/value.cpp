/*
 * Builds the handles, compares them deeply, and gives arrays and dictionaries one way of access
 * over several storage forms. A container view is made from a handle, whose form decides which
 * pointer is set; the element accessors then choose their source by the pointer that is not null.
 * Literals own a vector, and their handle and pointers must be aimed at it again whenever it is
 * filled or copied. Dictionary lookup and comparison both rely on entries being in key order.
 */
#include "plist/value.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "plist/binary_index.h"

namespace orvik::plist {
namespace {

// Handles keep sizes in 32 bits, so a larger one must fail here rather than be cut short. Element
// counts pass through as well as byte lengths; 4294967295 is the largest accepted.
std::uint32_t checkedSize(std::size_t size) {
    if (size > UINT32_MAX) throw std::length_error("value larger than 4 GiB");
    return static_cast<std::uint32_t>(size);
}

// Both values must already be of the same kind, since b is read as a's kind without a check.
// Containers give false here; operator== takes them apart before it gets this far.
bool sameScalar(const Value& a, const Value& b) {
    switch (a.kind()) {
        case Kind::None: return true;
        case Kind::Text: return *a.get<std::string_view>() == *b.get<std::string_view>();
        case Kind::Signed: return *a.get<std::int64_t>() == *b.get<std::int64_t>();
        case Kind::Unsigned: return *a.get<std::uint64_t>() == *b.get<std::uint64_t>();
        case Kind::Real: return *a.get<double>() == *b.get<double>();
        case Kind::Real32: return *a.get<float>() == *b.get<float>();
        case Kind::Boolean: return *a.get<bool>() == *b.get<bool>();
        case Kind::Date: return *a.get<Date>() == *b.get<Date>();
        case Kind::Data: return *a.get<Data>() == *b.get<Data>();
        case Kind::Uid: return *a.get<Uid>() == *b.get<Uid>();
        case Kind::Array:
        case Kind::Dictionary: break;
    }
    return false;
}

}  // namespace

Value::Value(std::string_view text) : size_(checkedSize(text.size())), kind_(Kind::Text) { p_.text = text.data(); }

Value::Value(const Data& data) : size_(checkedSize(data.size())), kind_(Kind::Data) { p_.bytes = data.data(); }

// Lazy and packed containers are answered before size_ is looked at: in a lazy handle size_ is an
// object number, so zero there would not mean empty. Empty texts, data and other containers give
// nullptr even if they were built from a real pointer.
const void* Value::pointee() const {
    switch (kind_) {
        case Kind::Text: return size_ > 0 ? p_.text : nullptr;
        case Kind::Data: return size_ > 0 ? p_.bytes : nullptr;
        case Kind::Date: return form_ == kViewed ? p_.date : nullptr;
        case Kind::Array:
        case Kind::Dictionary:
            if (form_ == kLazy) return p_.index;
            if (form_ == kPacked) return p_.packed;
            return size_ > 0 ? static_cast<const void*>(p_.elements) : nullptr;
        default: return nullptr;
    }
}

// The form stays kInline, which for an array means contiguous elements. They are not copied and
// must outlive the handle.
Value Value::storedArray(const Value* elements, std::size_t count) {
    Value value;
    value.kind_ = Kind::Array;
    value.p_.elements = elements;
    value.size_ = checkedSize(count);
    return value;
}

Value Value::storedDictionary(const StoredEntry* entries, std::size_t count) {
    Value value;
    value.kind_ = Kind::Dictionary;
    value.form_ = kStored;
    value.p_.stored = entries;
    value.size_ = checkedSize(count);
    return value;
}

// The element count is not in the handle, as size_ is taken by the object number; the Array and
// Dictionary constructors ask the index for it.
Value Value::lazy(Kind kind, const BinaryIndex* index, std::uint32_t object) {
    Value value;
    value.kind_ = kind;
    value.form_ = kLazy;
    value.p_.index = index;
    value.size_ = object;
    return value;
}

// PackedArray carries no length of its own, so the handle is the one place that keeps the count.
Value Value::packedArray(const PackedArray* packed, std::size_t count) {
    Value value;
    value.kind_ = Kind::Array;
    value.form_ = kPacked;
    value.p_.packed = packed;
    value.size_ = checkedSize(count);
    return value;
}

// Compared with a stack of pairs still to compare, not by recursion.
bool operator==(const Value& a, const Value& b) {
    std::vector<std::pair<Value, Value>> pending{{a, b}};
    while (!pending.empty()) {
        // The pair is copied out because pop_back destroys the original and the pushes below may
        // move the vector's storage.
        const auto [x, y] = pending.back();
        pending.pop_back();
        // Numbers of different kinds are unequal even when their amounts agree: a signed 1 is not
        // an unsigned 1.
        if (x.kind() != y.kind()) return false;
        if (x.kind() == Kind::Array) {
            const Array left = *x.get<Array>(), right = *y.get<Array>();
            if (left.size() != right.size()) return false;
            // Pushed from the back so that the first elements are compared first. For [1, 2]
            // against [1, 3] the pair (2, 3) goes in before (1, 1), so (1, 1) is popped first and
            // (2, 3) then ends the comparison.
            for (std::size_t k = left.size(); k-- > 0;) pending.emplace_back(left[k], right[k]);
        } else if (x.kind() == Kind::Dictionary) {
            const Dictionary left = *x.get<Dictionary>(), right = *y.get<Dictionary>();
            if (left.size() != right.size()) return false;
            for (std::size_t k = left.size(); k-- > 0;) {
                // Both sides are in key order, so equal dictionaries have equal keys at equal
                // positions and no lookup is needed.
                if (left.key(k) != right.key(k)) return false;
                pending.emplace_back(left.value(k), right.value(k));
            }
        } else if (!sameScalar(x, y)) {
            return false;
        }
    }
    return true;
}

// --- Array ------------------------------------------------------------------

Array::Array(const Value* elements, std::size_t count)
    : handle_(Value::storedArray(elements, count)), elements_(elements), size_(count) {}

Array::Array(std::initializer_list<Value> elements) : owned_(elements) { aim(); }

// A copy of a literal owns a copy of its elements.
Array::Array(const Array& other)
    : handle_(other.handle_),
      elements_(other.elements_),
      packed_(other.packed_),
      index_(other.index_),
      references_(other.references_),
      size_(other.size_) {
    // The pointers copied above still lead into the other literal's vector and would dangle once
    // it is gone. An empty owned_ means a view, which goes on sharing what the other views.
    if (!other.owned_.empty()) {
        owned_ = other.owned_;
        aim();
    }
}

Array& Array::operator=(const Array& other) {
    if (this != &other) {
        // The copy is made first because it may fail to allocate; this array is then left as it
        // was.
        Array copy(other);
        handle_ = copy.handle_;
        owned_ = std::move(copy.owned_);
        elements_ = copy.elements_;
        packed_ = copy.packed_;
        index_ = copy.index_;
        references_ = copy.references_;
        size_ = copy.size_;
        if (!owned_.empty()) aim();
    }
    return *this;
}

// The handle has to move along with the pointers, since a Value made from this array copies
// handle_ alone. Clearing the other pointers keeps operator[] from reading an earlier source.
void Array::aim() {
    handle_ = Value::storedArray(owned_.data(), owned_.size());
    elements_ = owned_.data();
    packed_ = nullptr;
    index_ = nullptr;
    references_ = nullptr;
    size_ = owned_.size();
}

// Reached through get, which has checked the kind. A lazy container is looked up in the index
// once, here, and its references and count are kept for later access.
Array::Array(const Value& handle) : handle_(handle) {
    if (handle.form_ == Value::kLazy) {
        index_ = handle.p_.index;
        const BinaryIndex::Container container = index_->container(handle.size_);
        references_ = container.references;
        size_ = container.count;
    } else if (handle.form_ == Value::kPacked) {
        packed_ = handle.p_.packed;
        size_ = handle.size_;
    } else {
        elements_ = handle.p_.elements;
        size_ = handle.size_;
    }
}

// Positions are not checked against the size. In a packed array with codes 0, 1, 0, position 2
// reads code 0 and so yields the palette's first value.
Value Array::operator[](std::size_t at) const {
    if (elements_ != nullptr) return elements_[at];
    if (packed_ != nullptr) return packed_->palette[packed_->codes[at]];
    if (index_ == nullptr) return elements_[at];
    return index_->object(index_->referenceAt(references_, at));
}

// --- Dictionary -------------------------------------------------------------

Dictionary::Dictionary(std::span<const Entry> entries) : owned_(entries.begin(), entries.end()) {
    // The keys compare as unsigned bytes, the same order that find uses for its search.
    std::stable_sort(owned_.begin(), owned_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    // Of equal keys the last written, which the stable sort left last, stays.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < owned_.size(); ++k) {
        // Entries b=1, a=2, b=3 sort to a=2, b=1, b=3. The middle one is skipped because its
        // successor has the same key, leaving a=2, b=3. As kept never runs ahead of k, no unread
        // entry is overwritten.
        if (k + 1 < owned_.size() && owned_[k + 1].key == owned_[k].key) continue;
        owned_[kept++] = owned_[k];
    }
    owned_.resize(kept);
    aim();
}

// A copy of a literal owns a copy of its entries.
Dictionary::Dictionary(const Dictionary& other)
    : handle_(other.handle_),
      stored_(other.stored_),
      literal_(other.literal_),
      index_(other.index_),
      references_(other.references_),
      size_(other.size_) {
    // As with arrays, only owned entries need new pointers. A view made by inOrder owns nothing,
    // so its copies still depend on the caller's entries.
    if (!other.owned_.empty()) {
        owned_ = other.owned_;
        aim();
    }
}

Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        // Copying before any member changes keeps this dictionary intact if the allocation throws.
        Dictionary copy(other);
        handle_ = copy.handle_;
        owned_ = std::move(copy.owned_);
        stored_ = copy.stored_;
        literal_ = copy.literal_;
        index_ = copy.index_;
        references_ = copy.references_;
        size_ = copy.size_;
        if (!owned_.empty()) aim();
    }
    return *this;
}

void Dictionary::aim() { aimAt(owned_.data(), owned_.size()); }

// Takes entries that are already sorted and free of duplicates, and does not check. It serves both
// owned entries and those viewed by inOrder, so owned_ is left alone.
void Dictionary::aimAt(const Entry* entries, std::size_t count) {
    handle_ = Value();
    handle_.kind_ = Kind::Dictionary;
    handle_.form_ = Value::kLiteral;
    handle_.p_.literal = entries;
    handle_.size_ = checkedSize(count);
    literal_ = entries;
    stored_ = nullptr;
    index_ = nullptr;
    size_ = count;
}

Dictionary Dictionary::inOrder(std::span<const Entry> entries) {
    // The test is strict, so two equal neighbouring keys also go to the copying constructor, which
    // drops the earlier one. With no entry or just one the loop does not run and the entries are
    // viewed.
    for (std::size_t k = 1; k < entries.size(); ++k) {
        if (!(entries[k - 1].key < entries[k].key)) return Dictionary(entries);
    }
    Dictionary view;
    view.aimAt(entries.data(), entries.size());
    return view;
}

Dictionary::Dictionary(const Value& handle) : handle_(handle) {
    switch (handle.form_) {
        case Value::kLazy: {
            index_ = handle.p_.index;
            const BinaryIndex::Container container = index_->container(handle.size_);
            references_ = container.references;
            size_ = container.count;
            break;
        }
        case Value::kLiteral:
            literal_ = handle.p_.literal;
            size_ = handle.size_;
            break;
        // What remains is the stored form, with entries that point to shared key texts.
        default:
            stored_ = handle.p_.stored;
            size_ = handle.size_;
            break;
    }
}

std::string_view Dictionary::key(std::size_t at) const {
    if (stored_ != nullptr) return stored_[at].key->view();
    if (literal_ != nullptr) return literal_[at].key;
    // In a lazy dictionary the references to the keys come first, so the position serves as it is.
    return index_->text(index_->referenceAt(references_, at));
}

Value Dictionary::value(std::size_t at) const {
    if (stored_ != nullptr) return stored_[at].value;
    if (literal_ != nullptr) return literal_[at].value;
    // The value references follow all the key references: with three entries, value 1 is found at
    // reference 4.
    return index_->object(index_->referenceAt(references_, size_ + at));
}

Entry Dictionary::entry(std::size_t at) const { return Entry(key(at), value(at)); }

// The key, if present, lies in [low, high), and each step shrinks that range. Looking for d among
// a, c, e: c is smaller, so low becomes 2; e is larger, so high becomes 2, and the empty range
// means not found.
Maybe<Value> Dictionary::find(std::string_view wanted) const {
    std::size_t low = 0, high = size_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::string_view middleKey = key(middle);
        if (middleKey < wanted) {
            low = middle + 1;
        } else if (middleKey == wanted) {
            return value(middle);
        } else {
            high = middle;
        }
    }
    return std::nullopt;
}

}  // namespace orvik::plist
