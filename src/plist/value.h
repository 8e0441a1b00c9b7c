#pragma once
// The property-list value model shared by parameters, messages, replies,
// request-list files and output.
//
// A Value is a 16-byte immutable handle. Numbers, booleans and most dates
// are held in it; texts, data, arrays and dictionaries are views of bytes
// and elements kept elsewhere, normally by a Document (document.h), which
// owns everything its values point to. Array and Dictionary are views of a
// container's elements: contiguous handles for values built or decoded into
// a document, or the input itself for a binary property list, whose
// containers are read where they lie.
//
// Literals of arrays, dictionaries and data (Array{...},
// Dictionary{{"key", value}}, Data{1, 2}) own their elements, one level
// deep, as long as the literal object lives. A Value made from one, or from
// a text, views it: it lives only as long as what it views, which for a
// temporary is the end of the statement, unless a Document or a Builder
// copies it in:
//
//     const Document request(Dictionary{{"request", "build.version"}, {"count", Value(std::uint64_t{3})}});
//
// Constructors that keep a view say so (ORVIK_LIFETIMEBOUND), so that a
// compiler able to check it warns where a temporary is viewed too long.
//
// Every dictionary iterates in byte order of its keys, one entry per key (a
// literal's later entry replaces an earlier one); lookups are binary
// searches.
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/date.h"
#include "base/lifetime.h"

namespace orvik::plist {

// Containers nested deeper than this fail to decode and to encode. Every
// codec walks values with a stack of its own, not the call stack, so the
// bound is about hostile input, not stack size.
inline constexpr int kMaxDepth = 10000;

// Dates are the calendar's own (base/date.h); a property list holds them.
using orvik::Date;
using orvik::Zone;

// The identifier kind ("UID") that binary property lists may hold.
struct Uid {
    std::uint64_t value = 0;
    friend bool operator==(const Uid&, const Uid&) = default;
};

// "No value": what a JSON null decodes to; left out of encoded dictionaries.
struct None {
    friend bool operator==(const None&, const None&) = default;
};

enum class Kind : std::uint8_t {
    None,
    Text,
    Signed,
    Unsigned,
    Real,
    Real32,
    Boolean,
    Date,
    Data,
    Array,
    Dictionary,
    Uid
};

class Array;
class Dictionary;
struct Entry;

// What get<T>() and find() return: a T, or nothing. Unlike std::optional,
// `*maybe` is a copy (views and scalars are small), so it may be used where
// a temporary would not live long enough, as in
// `for (Value element : *value.get<Array>())`.
template <class T>
class Maybe {
public:
    Maybe() = default;
    Maybe(std::nullopt_t) {}
    Maybe(T value) : value_(std::move(value)), has_(true) {}

    explicit operator bool() const { return has_; }
    bool has_value() const { return has_; }
    T operator*() const { return value_; }
    const T* operator->() const { return &value_; }
    T value_or(T other) const { return has_ ? value_ : std::move(other); }
    operator std::optional<T>() const { return has_ ? std::optional<T>(value_) : std::nullopt; }

private:
    T value_{};
    bool has_ = false;
};

struct StoredEntry;
struct PackedArray;
class BinaryIndex;

// A view of data bytes; a literal (Data{1, 2}) owns a copy of its bytes.
class Data {
public:
    Data() = default;
    Data(const std::uint8_t* bytes ORVIK_LIFETIMEBOUND, std::size_t size) : bytes_(bytes), size_(size) {}
    Data(std::span<const std::uint8_t> bytes ORVIK_LIFETIMEBOUND) : Data(bytes.data(), bytes.size()) {}
    Data(const std::vector<std::uint8_t>& bytes ORVIK_LIFETIMEBOUND) : Data(bytes.data(), bytes.size()) {}
    Data(std::initializer_list<std::uint8_t> bytes) : owned_(bytes), bytes_(owned_.data()), size_(owned_.size()) {}
    // A copy of a literal owns a copy of its bytes.
    Data(const Data& other) : owned_(other.owned_), bytes_(other.bytes_), size_(other.size_) { aim(); }
    Data& operator=(const Data& other) {
        if (this != &other) {
            owned_ = other.owned_;
            bytes_ = other.bytes_;
            size_ = other.size_;
            aim();
        }
        return *this;
    }

    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* begin() const { return bytes_; }
    const std::uint8_t* end() const { return bytes_ + size_; }
    std::uint8_t operator[](std::size_t at) const { return bytes_[at]; }
    std::string_view chars() const { return {reinterpret_cast<const char*>(bytes_), size_}; }

    friend bool operator==(const Data& a, const Data& b) { return a.chars() == b.chars(); }

private:
    void aim() {
        if (!owned_.empty()) bytes_ = owned_.data();
    }

    std::vector<std::uint8_t> owned_;  // a literal's bytes
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

class Value {
public:
    Value() = default;
    Value(None) {}
    // Texts are viewed, not copied; see the file comment.
    Value(std::string_view text ORVIK_LIFETIMEBOUND);
    Value(const char* text ORVIK_LIFETIMEBOUND) : Value(std::string_view(text)) {}
    Value(const std::string& text ORVIK_LIFETIMEBOUND) : Value(std::string_view(text)) {}
    // A temporary string would be gone before the value is used.
    Value(std::string&&) = delete;
    Value(std::int64_t i) : kind_(Kind::Signed) { p_.i = i; }
    Value(std::uint64_t u) : kind_(Kind::Unsigned) { p_.u = u; }
    Value(double d) : kind_(Kind::Real) { p_.d = d; }
    Value(float f) : kind_(Kind::Real32) { p_.f = f; }
    Value(bool b) : kind_(Kind::Boolean) { p_.b = b; }
    Value(Uid uid) : kind_(Kind::Uid) { p_.u = uid.value; }
    // Dates in UTC or in the local zone are held in the handle; one at a
    // fixed offset is viewed.
    Value(const Date& date ORVIK_LIFETIMEBOUND);
    // A view of what the argument views: of a literal's own elements, which
    // live as long as the literal, or of bytes kept elsewhere. (Not marked:
    // the mark would also flag a view of kept bytes made on the spot.)
    Value(const Data& data);
    Value(const Array& array);
    Value(const Dictionary& dictionary);
    // Plain ints are ambiguous between the two widths; name the kind instead.
    Value(int) = delete;

    Kind kind() const { return kind_; }
    bool isNone() const { return kind_ == Kind::None; }
    bool isContainer() const { return kind_ == Kind::Array || kind_ == Kind::Dictionary; }

    // T: None, std::string_view, std::int64_t, std::uint64_t, double, float,
    // bool, Date, Data, Array, Dictionary or Uid.
    template <class T>
    bool is() const {
        return kind_ == kindOf<T>();
    }
    // The value as T (views for texts, data and containers), or nothing when
    // it is of another kind.
    template <class T>
    Maybe<T> get() const;

    // Deep comparison; reals compare as numbers (NaN equals nothing).
    friend bool operator==(const Value& a, const Value& b);

    template <class T>
    static constexpr Kind kindOf() {
        if constexpr (std::is_same_v<T, None>)
            return Kind::None;
        else if constexpr (std::is_same_v<T, std::string_view>)
            return Kind::Text;
        else if constexpr (std::is_same_v<T, std::int64_t>)
            return Kind::Signed;
        else if constexpr (std::is_same_v<T, std::uint64_t>)
            return Kind::Unsigned;
        else if constexpr (std::is_same_v<T, double>)
            return Kind::Real;
        else if constexpr (std::is_same_v<T, float>)
            return Kind::Real32;
        else if constexpr (std::is_same_v<T, bool>)
            return Kind::Boolean;
        else if constexpr (std::is_same_v<T, Date>)
            return Kind::Date;
        else if constexpr (std::is_same_v<T, Data>)
            return Kind::Data;
        else if constexpr (std::is_same_v<T, Array>)
            return Kind::Array;
        else if constexpr (std::is_same_v<T, Dictionary>)
            return Kind::Dictionary;
        else if constexpr (std::is_same_v<T, Uid>)
            return Kind::Uid;
        else
            static_assert(!sizeof(T), "not a value kind");
    }

    // For the codecs and the document machinery: what the handle points to
    // (nullptr when it holds everything itself).
    const void* pointee() const;
    static Value storedArray(const Value* elements, std::size_t count);
    static Value storedDictionary(const StoredEntry* entries, std::size_t count);
    static Value lazy(Kind kind, const BinaryIndex* index, std::uint32_t object);
    static Value packedArray(const PackedArray* packed, std::size_t count);
    // Whether the two handles are the same bits: the same scalar, or views
    // of the same thing.
    bool sameHandle(const Value& other) const {
        return p_.u == other.p_.u && size_ == other.size_ && kind_ == other.kind_ && form_ == other.form_;
    }
    // A hash of the handle's bits.
    std::size_t handleHash() const {
        return static_cast<std::size_t>(
            (p_.u ^ (std::uint64_t{size_} << 20) ^ (std::uint64_t(kind_) << 56) ^ (std::uint64_t(form_) << 60)) *
                0x9E3779B97F4A7C15ull >>
            7);
    }

private:
    friend class Array;
    friend class Dictionary;

    enum Form : std::uint8_t {
        kInline,     // held in the handle; for a container, contiguous elements
        kStored,     // dictionary of StoredEntry
        kLiteral,    // dictionary of Entry
        kLazy,       // container read from a binary property list: p_.index, object number in size_
        kViewed,     // date: p_.date points to it
        kLocalZone,  // date held in the handle, in the local zone
        kPacked,     // array of PackedArray
    };

    Date date() const;

    union Payload {
        std::int64_t i;
        std::uint64_t u;
        double d;
        float f;
        bool b;
        const char* text;
        const std::uint8_t* bytes;
        const Value* elements;
        const StoredEntry* stored;
        const Entry* literal;
        const BinaryIndex* index;
        const PackedArray* packed;
        const Date* date;
    };
    Payload p_{.u = 0};
    // Text and data bytes, container elements; nanoseconds of a date held
    // in the handle; object number of a lazy container.
    std::uint32_t size_ = 0;
    Kind kind_ = Kind::None;
    Form form_ = kInline;
};
static_assert(sizeof(Value) == 16);

// One dictionary entry as views present it.
struct Entry {
    std::string_view key;
    Value value;

    Entry() = default;
    Entry(std::string_view k ORVIK_LIFETIMEBOUND, Value v) : key(k), value(v) {}
    Entry(const char* k ORVIK_LIFETIMEBOUND, Value v) : key(k), value(v) {}
    Entry(const std::string& k ORVIK_LIFETIMEBOUND, Value v) : key(k), value(v) {}
};

// How a Document holds a dictionary entry: the key text is kept once per
// document.
struct KeyText {
    const char* bytes;
    std::uint32_t size;
    std::string_view view() const { return {bytes, size}; }
};
struct StoredEntry {
    const KeyText* key;
    Value value;
};
// How a Document holds a long array of few distinct values, none of them a
// container with anything in it (numbers, booleans, texts, empty
// dictionaries): one byte per element, the position of its value in a
// palette of at most 256.
struct PackedArray {
    const Value* palette;
    const std::uint8_t* codes;
};

// A forward iterator over a container read by position: `read` hands out
// the item at a position.
template <class Container, class Item, Item (Container::*read)(std::size_t) const>
class PositionIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Item;

    PositionIterator() = default;
    PositionIterator(const Container* container, std::size_t at) : container_(container), at_(at) {}
    Item operator*() const { return (container_->*read)(at_); }
    PositionIterator& operator++() {
        ++at_;
        return *this;
    }
    PositionIterator operator++(int) {
        PositionIterator before = *this;
        ++at_;
        return before;
    }
    friend bool operator==(const PositionIterator& a, const PositionIterator& b) { return a.at_ == b.at_; }

private:
    const Container* container_ = nullptr;
    std::size_t at_ = 0;
};

// A view of array elements.
class Array {
public:
    Array() : handle_(Value::storedArray(nullptr, 0)) {}
    // A literal: the elements as written, owned by the literal.
    Array(std::initializer_list<Value> elements);
    Array(std::span<const Value> elements ORVIK_LIFETIMEBOUND) : Array(elements.data(), elements.size()) {}
    Array(const std::vector<Value>& elements ORVIK_LIFETIMEBOUND) : Array(elements.data(), elements.size()) {}
    Array(const Value* elements ORVIK_LIFETIMEBOUND, std::size_t count);
    Array(const Array& other);
    Array& operator=(const Array& other);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Value operator[](std::size_t at) const;
    Value front() const { return (*this)[0]; }
    Value back() const { return (*this)[size_ - 1]; }
    using Iterator = PositionIterator < Array, Value, &Array::operator[]>;
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size_); }

    friend bool operator==(const Array& a, const Array& b) { return Value(a) == Value(b); }

private:
    friend class Value;
    explicit Array(const Value& handle);
    void aim();

    Value handle_;
    std::vector<Value> owned_;         // a literal's elements
    const Value* elements_ = nullptr;  // contiguous
    const PackedArray* packed_ = nullptr;
    const BinaryIndex* index_ = nullptr;  // lazy
    const std::uint8_t* references_ = nullptr;
    std::size_t size_ = 0;
};

// A view of dictionary entries, in key order.
class Dictionary {
public:
    Dictionary() : handle_(Value::storedDictionary(nullptr, 0)) {}
    // A literal: a later entry replaces an earlier one with the same key.
    Dictionary(std::initializer_list<Entry> entries)
        : Dictionary(std::span<const Entry>(entries.begin(), entries.size())) {}
    // The entries are copied; their keys and values are still views.
    explicit Dictionary(std::span<const Entry> entries);
    Dictionary(const std::vector<Entry>& entries) : Dictionary(std::span<const Entry>(entries)) {}
    // Entries already in ascending key order, one per key, viewed where they
    // lie rather than copied (a record made on the spot and encoded at once):
    // they must outlive the view. Entries in any other order are copied and
    // put in order as a literal's are.
    static Dictionary inOrder(std::span<const Entry> entries ORVIK_LIFETIMEBOUND);
    Dictionary(const Dictionary& other);
    Dictionary& operator=(const Dictionary& other);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Entry entry(std::size_t at) const;
    std::string_view key(std::size_t at) const;
    Value value(std::size_t at) const;
    using Iterator = PositionIterator<Dictionary, Entry, &Dictionary::entry>;
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size_); }

    // The value under `key`, or nothing.
    Maybe<Value> find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key).has_value(); }
    // The value under `key`; no value when there is none.
    Value at(std::string_view key) const { return find(key).value_or(Value()); }

    friend bool operator==(const Dictionary& a, const Dictionary& b) { return Value(a) == Value(b); }

private:
    friend class Value;
    explicit Dictionary(const Value& handle);
    void aim();
    void aimAt(const Entry* entries, std::size_t count);

    Value handle_;
    std::vector<Entry> owned_;  // a literal's entries, sorted
    const StoredEntry* stored_ = nullptr;
    const Entry* literal_ = nullptr;
    const BinaryIndex* index_ = nullptr;
    const std::uint8_t* references_ = nullptr;
    std::size_t size_ = 0;
};

// --- inline parts of Value -------------------------------------------------

inline Value::Value(const Date& date) : kind_(Kind::Date) {
    if (date.zone.kind == Zone::Kind::Fixed) {
        p_.date = &date;
        form_ = kViewed;
    } else {
        p_.i = date.seconds;
        size_ = static_cast<std::uint32_t>(date.nanos);
        form_ = date.zone.kind == Zone::Kind::Local ? kLocalZone : kInline;
    }
}

inline Value::Value(const Array& array) : Value(array.handle_) {}
inline Value::Value(const Dictionary& dictionary) : Value(dictionary.handle_) {}

inline Date Value::date() const {
    if (form_ == kViewed) return *p_.date;
    return Date{p_.i, static_cast<std::int32_t>(size_), form_ == kLocalZone ? Zone::local() : Zone::utc()};
}

template <class T>
Maybe<T> Value::get() const {
    if (kind_ != kindOf<T>()) return std::nullopt;
    if constexpr (std::is_same_v<T, None>)
        return None{};
    else if constexpr (std::is_same_v<T, std::string_view>)
        return std::string_view(p_.text, size_);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return p_.i;
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return p_.u;
    else if constexpr (std::is_same_v<T, double>)
        return p_.d;
    else if constexpr (std::is_same_v<T, float>)
        return p_.f;
    else if constexpr (std::is_same_v<T, bool>)
        return p_.b;
    else if constexpr (std::is_same_v<T, Date>)
        return date();
    else if constexpr (std::is_same_v<T, Data>)
        return Data(p_.bytes, size_);
    else if constexpr (std::is_same_v<T, Array>)
        return Array(*this);
    else if constexpr (std::is_same_v<T, Dictionary>)
        return Dictionary(*this);
    else if constexpr (std::is_same_v<T, Uid>)
        return Uid{p_.u};
}

}  // namespace orvik::plist
