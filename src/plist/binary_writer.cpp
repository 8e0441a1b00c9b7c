// Binary "bplist00" writer. Objects are numbered depth first, top object
// first; equal texts, numbers, dates and data are written once and shared
// (integers by value whatever their signedness, reals as numbers),
// while booleans and containers are written at each occurrence. "No value"
// is left out of dictionaries and arrays alike. A BinaryEncoder keeps the
// writer, and with it the room of its tables, from one value to the next.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/big_endian.h"
#include "base/wipe.h"

#include "base/memory_guard.h"
#include "plist/datetext.h"
#include "plist/huge_pages.h"
#include "plist/plist.h"
#include "plist/scalar_hash.h"
#include "plist/utf.h"

namespace orvik::plist {
namespace {

// Integer object in the smallest permitted width, written at `to` (room
// for 17 bytes); returns the byte after it.
char* integerAt(char* to, std::uint64_t value, bool negative) {
    if (negative) {
        *to++ = '\x13';
        return big_endian::put(to, value, 8);
    }
    if (value <= 0xFF) {
        *to++ = '\x10';
        return big_endian::put(to, value, 1);
    }
    if (value <= 0xFFFF) {
        *to++ = '\x11';
        return big_endian::put(to, value, 2);
    }
    if (value <= 0xFFFFFFFF) {
        *to++ = '\x12';
        return big_endian::put(to, value, 4);
    }
    if (value <= 0x7FFFFFFFFFFFFFFF) {
        *to++ = '\x13';
        return big_endian::put(to, value, 8);
    }
    *to++ = '\x14';
    to = big_endian::put(to, 0, 8);
    return big_endian::put(to, value, 8);
}

// A marker with its count in the low nibble, or 0x0F and the count as an
// integer object (room for 18 bytes); returns the byte after it.
char* markerAt(char* to, std::uint8_t kind, std::size_t count) {
    if (count < 15) {
        *to++ = static_cast<char>(kind | count);
        return to;
    }
    *to++ = static_cast<char>(kind | 0x0F);
    return integerAt(to, count, false);
}

void putInteger(std::string& out, std::uint64_t value, bool negative) {
    char bytes[17];
    out.append(bytes, static_cast<std::size_t>(integerAt(bytes, value, negative) - bytes));
}

void putMarker(std::string& out, std::uint8_t kind, std::size_t count) {
    char bytes[18];
    out.append(bytes, static_cast<std::size_t>(markerAt(bytes, kind, count) - bytes));
}

// The distinct scalars written: each one's encoded bytes are its head
// (marker and count, or the whole encoding), kept in one byte store, and
// its body, a view of the text or data bytes in the value being written,
// which outlives the writer, so large bodies are never copied before the
// output. The first few are looked up along the list, which for the
// scalars of a message costs less than hashing them; past kListed, through
// an open-addressing table, which then takes in those before. Either finds
// the same scalar: the one equal scalar shared before.
class Scalars {
public:
    static constexpr std::size_t kListed = 16;

    struct Scalar {
        std::uint32_t head;  // offset in the byte store
        std::uint32_t key;   // offset of the bytes it is shared by; kUnshared: none
        std::uint32_t headSize;
        std::uint32_t object;  // its object number
        std::string_view body;
    };
    static constexpr std::uint32_t kUnshared = 0xFFFFFFFF;

    std::string_view head(const Scalar& scalar) const {
        return std::string_view(heads_).substr(scalar.head, scalar.headSize);
    }
    const Scalar& operator[](std::size_t at) const { return list_[at]; }
    std::size_t size() const { return list_.size(); }
    std::size_t bytes() const { return heads_.size(); }
    // The room it keeps.
    std::size_t held() const {
        return heads_.capacity() + list_.capacity() * sizeof(Scalar) + slots_.capacity() * sizeof(std::uint64_t);
    }

    // Empty again, its room kept; the heads, which hold copies of texts
    // (UTF-16 forms), wiped.
    void clear() {
        wipe(heads_);
        list_.clear();
        if (used_ != 0) std::fill(slots_.begin(), slots_.end(), 0);
        used_ = 0;
    }

    // The object of an equal scalar shared before, or nothing. `hash`
    // receives the hash of key and body once the table is in use, for add.
    const Scalar* find(std::string_view key, std::string_view body, std::uint64_t& hash) const {
        if (list_.size() < kListed) {
            for (const Scalar& scalar : list_) {
                if (scalar.key != kUnshared && same(scalar, key, body)) return &scalar;
            }
            return nullptr;
        }
        hash = scalarHash(key, body);
        if (slots_.empty()) return nullptr;  // none of them shared
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = static_cast<std::size_t>((hash >> 32) & mask);; at = (at + 1) & mask) {
            const std::uint64_t slot = slots_[at];
            if (slot == 0) return nullptr;
            if ((slot >> 32) != (hash >> 32)) continue;
            const Scalar& scalar = list_[(slot & 0xFFFFFFFF) - 1];
            if (same(scalar, key, body)) return &scalar;
        }
    }

    // Adds a scalar, shared from now on under `key` (of head's size) unless
    // `shared` is false; `hash` as find gave it.
    const Scalar& add(std::string_view head, std::string_view key, std::string_view body, std::uint32_t object,
                      bool shared, std::uint64_t hash) {
        Scalar scalar{static_cast<std::uint32_t>(heads_.size()), 0, static_cast<std::uint32_t>(head.size()), object,
                      body};
        heads_ += head;
        scalar.key = scalar.head;
        if (key != head) {
            scalar.key = static_cast<std::uint32_t>(heads_.size());
            heads_ += key;
        }
        if (!shared) scalar.key = kUnshared;
        list_.push_back(scalar);
        if (list_.size() == kListed) {
            // From now on through the table: it takes in all shared so far.
            for (std::size_t k = 0; k < list_.size(); ++k) {
                const Scalar& listed = list_[k];
                if (listed.key != kUnshared) insert(scalarHash(keyOf(listed), listed.body), k + 1);
            }
        } else if (list_.size() > kListed && shared) {
            insert(hash, list_.size());
        }
        return list_.back();
    }

private:
    std::string heads_;
    std::vector<Scalar> list_;
    // High 32 bits of the hash, which also place the slot (so that growing
    // needs no hash again), then the scalar's number + 1; 0: empty.
    std::vector<std::uint64_t> slots_;
    std::size_t used_ = 0;

    std::string_view keyOf(const Scalar& scalar) const {
        return std::string_view(heads_).substr(scalar.key, scalar.headSize);
    }
    bool same(const Scalar& scalar, std::string_view key, std::string_view body) const {
        return scalar.body == body && keyOf(scalar) == key;
    }

    void insert(std::uint64_t hash, std::size_t number) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = static_cast<std::size_t>((hash >> 32) & mask);
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = (hash >> 32 << 32) | number;
        ++used_;
    }

    void grow() {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint64_t slot : old) {
            if (slot == 0) continue;
            std::size_t at = static_cast<std::size_t>((slot >> 32) & mask);
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }
};

struct Object {
    enum class Kind : std::uint8_t { Scalar, True, False, Array, Dictionary };
    Kind kind;
    std::uint32_t count;  // elements (array) or pairs (dictionary)
    std::size_t start;    // scalar: its number among the scalars; container: offset in the references
};

// Tables that hold more than this after a value are let go rather than kept
// for the next: what a large value needed is not held for the small ones
// that follow, and emptying kept tables costs little.
constexpr std::size_t kKeptTableBytes = 64 * 1024;

}  // namespace

class BinaryEncoder::Writer {
public:
    Result<void> run(const Value& top, std::string& out, std::size_t room) {
        // Also when the value fails or memory runs out on the way.
        struct Settle {
            Writer& writer;
            ~Settle() { writer.settle(); }
        } settle{*this};
        if (top.isNone()) return fail("no value to encode");
        ORVIK_TRY_VOID(flatten(top));
        emit(out, room);
        return {};
    }

private:
    std::vector<Object> objects_;
    std::vector<std::uint32_t> refs_;
    Scalars scalars_;
    std::string scratch_;
    std::string_view body_;  // follows scratch_ in the scalar being added
    std::vector<std::uint64_t> offsets_;

    // A container being written: its elements (or values) still to add.
    struct Open {
        Array array;
        Dictionary dictionary;
        bool isDictionary;
        std::size_t next;
        std::size_t slot;  // the next of its references to fill
    };
    std::vector<Open> open_;

    // Ready for the next value: nothing of this one kept (its texts and
    // data were viewed, not copied, and copies are wiped), and tables that
    // grew large let go.
    void settle() {
        objects_.clear();
        refs_.clear();
        scalars_.clear();
        wipe(scratch_);
        body_ = {};
        offsets_.clear();
        open_.clear();
        const std::size_t held = objects_.capacity() * sizeof(Object) + refs_.capacity() * sizeof(std::uint32_t) +
                                 scalars_.held() + scratch_.capacity() + offsets_.capacity() * sizeof(std::uint64_t) +
                                 open_.capacity() * sizeof(Open);
        if (held > kKeptTableBytes) *this = Writer();
    }

    Result<std::uint32_t> add(Object object) {
        if (objects_.size() >= 0xFFFFFFFE) return fail("too many objects");
        objects_.push_back(object);
        return static_cast<std::uint32_t>(objects_.size() - 1);
    }

    // Shares the scalar whose encoded bytes are scratch_ and body_, looked
    // up by `key`.
    Result<std::uint32_t> scalar(std::string_view key, bool shared = true) {
        const std::string_view body = std::exchange(body_, {});
        std::uint64_t hash = 0;
        if (shared) {
            if (const auto* known = scalars_.find(key, body, hash)) return known->object;
        }
        auto index = add({Object::Kind::Scalar, 0, scalars_.size()});
        if (!index) return index;
        scalars_.add(scratch_, key, body, *index, shared, hash);
        return index;
    }
    Result<std::uint32_t> scalar() { return scalar(scratch_); }

    // Reals are shared when their bits are the same: -0 and 0 are two
    // values (sharing one object would give both the first one's sign),
    // and NaN, equal to nothing, is never shared.
    Result<std::uint32_t> real(bool nan) {
        if (nan) return scalar(scratch_, false);
        return scalar();
    }

    Result<std::uint32_t> text(std::string_view s) {
        scratch_.clear();
        if (utf::isAscii(s)) {
            putMarker(scratch_, 0x50, s.size());
            body_ = s;
        } else {
            // Counted first, so that the units are written once, straight
            // after the marker, into room made to the byte.
            const std::size_t count = utf::utf16Units(s);
            putMarker(scratch_, 0x60, count);
            scratch_.reserve(scratch_.size() + 2 * count);
            utf::appendUtf16be(scratch_, s);
        }
        return scalar();
    }

    // Adds the value's object; a container also gets its references
    // reserved (and a dictionary its keys added) and waits in open_ for
    // its elements.
    Result<std::uint32_t> enter(const Value& value) {
        scratch_.clear();
        switch (value.kind()) {
            case Kind::Text: return text(*value.get<std::string_view>());
            case Kind::Signed: {
                const std::int64_t i = *value.get<std::int64_t>();
                putInteger(scratch_, static_cast<std::uint64_t>(i), i < 0);
                return scalar();
            }
            case Kind::Unsigned: putInteger(scratch_, *value.get<std::uint64_t>(), false); return scalar();
            case Kind::Real: {
                const double d = *value.get<double>();
                scratch_.push_back('\x23');
                big_endian::append(scratch_, std::bit_cast<std::uint64_t>(d), 8);
                return real(d != d);
            }
            case Kind::Real32: {
                const float f = *value.get<float>();
                scratch_.push_back('\x22');
                big_endian::append(scratch_, std::bit_cast<std::uint32_t>(f), 4);
                return real(f != f);
            }
            case Kind::Boolean: return add({*value.get<bool>() ? Object::Kind::True : Object::Kind::False, 0, 0});
            case Kind::Date:
                scratch_.push_back('\x33');
                big_endian::append(scratch_,
                                   std::bit_cast<std::uint64_t>(datetext::toReferenceSeconds(*value.get<Date>())), 8);
                return scalar();
            case Kind::Data: {
                const Data data = *value.get<Data>();
                putMarker(scratch_, 0x40, data.size());
                body_ = data.chars();
                return scalar();
            }
            case Kind::Uid: {
                const std::uint64_t uid = value.get<Uid>()->value;
                int width = 1;
                while (width < 8 && (uid >> (width * 8)) != 0) width *= 2;
                scratch_.push_back(static_cast<char>(0x80 | (width - 1)));
                big_endian::append(scratch_, uid, width);
                return scalar();
            }
            case Kind::Array:
            case Kind::Dictionary: return enterContainer(value);
            case Kind::None: break;
        }
        return fail("no value to encode");
    }

    Result<std::uint32_t> enterContainer(const Value& value) {
        if (open_.size() >= static_cast<std::size_t>(kMaxDepth)) return fail("nesting too deep");
        Open open{};
        open.isDictionary = value.kind() == Kind::Dictionary;
        std::uint32_t count = 0;
        if (open.isDictionary) {
            open.dictionary = *value.get<Dictionary>();
            for (std::size_t k = 0; k < open.dictionary.size(); ++k) count += open.dictionary.value(k).isNone() ? 0 : 1;
        } else {
            open.array = *value.get<Array>();
            for (const Value element : open.array) count += element.isNone() ? 0 : 1;
        }
        const std::size_t start = refs_.size();
        auto self = add({open.isDictionary ? Object::Kind::Dictionary : Object::Kind::Array, count, start});
        if (!self) return self;
        refs_.resize(start + (open.isDictionary ? 2 * std::size_t{count} : count));
        open.slot = start;
        if (open.isDictionary) {
            for (std::size_t k = 0; k < open.dictionary.size(); ++k) {
                if (open.dictionary.value(k).isNone()) continue;
                auto ref = text(open.dictionary.key(k));
                if (!ref) return ref;
                refs_[open.slot++] = *ref;
            }
        }
        open_.push_back(std::move(open));
        return self;
    }

    // Objects are numbered depth first, as a recursive walk would number
    // them, with a stack of open containers instead of the call stack.
    Result<void> flatten(const Value& top) {
        ORVIK_TRY_VOID(enter(top));
        while (!open_.empty()) {
            Open& open = open_.back();
            const std::size_t size = open.isDictionary ? open.dictionary.size() : open.array.size();
            Value child;
            while (open.next < size) {
                child = open.isDictionary ? open.dictionary.value(open.next) : open.array[open.next];
                ++open.next;
                if (!child.isNone()) break;
                child = Value();
            }
            if (child.isNone()) {
                open_.pop_back();
                continue;
            }
            const std::size_t slot = open.slot++;
            ORVIK_TRY(auto ref, enter(child));  // may open another container: `open` is not used after this
            refs_[slot] = ref;
        }
        return {};
    }

    // The property list in `out` after `room` zero bytes; its offsets count
    // from its own start. Written in place within a bound on its size: a
    // container's marker takes at most 6 bytes and an offset at most 8.
    void emit(std::string& out, std::size_t room) {
        const std::size_t count = objects_.size();
        const int refWidth = count <= 0xFF ? 1 : count <= 0xFFFF ? 2 : 4;
        std::size_t bound = room + 8 + 32 + refs_.size() * refWidth + count * 16;
        bound += scalars_.bytes();
        for (std::size_t k = 0; k < scalars_.size(); ++k) bound += scalars_[k].body.size();
        out.clear();
        reserveOutput(out, bound);
        offsets_.resize(count);
        out.resize_and_overwrite(bound, [&](char* const begin, std::size_t) {
            std::memset(begin, 0, room);
            char* const start = begin + room;
            std::memcpy(start, "bplist00", 8);
            char* at = start + 8;
            for (std::size_t k = 0; k < count; ++k) {
                offsets_[k] = static_cast<std::uint64_t>(at - start);
                const Object& o = objects_[k];
                switch (o.kind) {
                    case Object::Kind::Scalar: {
                        const Scalars::Scalar& scalar = scalars_[o.start];
                        const std::string_view head = scalars_.head(scalar);
                        std::memcpy(at, head.data(), head.size());
                        at += head.size();
                        if (!scalar.body.empty()) std::memcpy(at, scalar.body.data(), scalar.body.size());
                        at += scalar.body.size();
                        break;
                    }
                    case Object::Kind::True: *at++ = '\x09'; break;
                    case Object::Kind::False: *at++ = '\x08'; break;
                    case Object::Kind::Array:
                    case Object::Kind::Dictionary: {
                        const bool isArray = o.kind == Object::Kind::Array;
                        at = markerAt(at, isArray ? 0xA0 : 0xD0, o.count);
                        const std::size_t refCount = isArray ? o.count : 2 * std::size_t{o.count};
                        for (std::size_t r = 0; r < refCount; ++r)
                            at = big_endian::put(at, refs_[o.start + r], refWidth);
                        break;
                    }
                }
            }
            const std::uint64_t tableStart = static_cast<std::uint64_t>(at - start);
            const int offsetWidth = tableStart <= 0xFF         ? 1
                                    : tableStart <= 0xFFFF     ? 2
                                    : tableStart <= 0xFFFFFFFF ? 4
                                                               : 8;
            for (const std::uint64_t offset : offsets_) at = big_endian::put(at, offset, offsetWidth);
            std::memset(at, 0, 6);
            at += 6;
            *at++ = static_cast<char>(offsetWidth);
            *at++ = static_cast<char>(refWidth);
            at = big_endian::put(at, count, 8);
            at = big_endian::put(at, 0, 8);
            at = big_endian::put(at, tableStart, 8);
            return static_cast<std::size_t>(at - begin);
        });
    }
};

BinaryEncoder::BinaryEncoder() : writer_(std::make_unique<Writer>()) {}
BinaryEncoder::BinaryEncoder(BinaryEncoder&&) noexcept = default;
BinaryEncoder& BinaryEncoder::operator=(BinaryEncoder&&) noexcept = default;
BinaryEncoder::~BinaryEncoder() = default;

Result<void> BinaryEncoder::encode(const Value& value, std::string& out, std::size_t room) {
    if (writer_ == nullptr) writer_ = std::make_unique<Writer>();  // one moved from
    return guardMemory([&] { return writer_->run(value, out, room); });
}

Result<std::string> encodeBinary(const Value& value, std::size_t room) {
    return guardMemory([&]() -> Result<std::string> {
        BinaryEncoder::Writer writer;
        std::string out;
        ORVIK_TRY_VOID(writer.run(value, out, room));
        return out;
    });
}

}  // namespace orvik::plist
