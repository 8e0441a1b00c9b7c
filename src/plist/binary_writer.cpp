// Binary "bplist00" writer. Objects are numbered depth first, top object
// first; equal texts, numbers, dates and data are written once and shared
// (integers by value whatever their signedness, reals as numbers),
// while booleans and containers are written at each occurrence. "No value"
// is left out of dictionaries and arrays alike.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "plist/datetext.h"
#include "plist/memory_guard.h"
#include "plist/plist.h"
#include "plist/utf.h"

namespace orvik::plist {
namespace {

void putBig(std::string& out, std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// Integer object in the smallest permitted width.
void putInteger(std::string& out, std::uint64_t value, bool negative) {
    if (negative) {
        out.push_back('\x13');
        putBig(out, value, 8);
    } else if (value <= 0xFF) {
        out.push_back('\x10');
        putBig(out, value, 1);
    } else if (value <= 0xFFFF) {
        out.push_back('\x11');
        putBig(out, value, 2);
    } else if (value <= 0xFFFFFFFF) {
        out.push_back('\x12');
        putBig(out, value, 4);
    } else if (value <= 0x7FFFFFFFFFFFFFFF) {
        out.push_back('\x13');
        putBig(out, value, 8);
    } else {
        out.push_back('\x14');
        putBig(out, 0, 8);
        putBig(out, value, 8);
    }
}

void putMarker(std::string& out, std::uint8_t kind, std::size_t count) {
    if (count < 15) {
        out.push_back(static_cast<char>(kind | count));
    } else {
        out.push_back(static_cast<char>(kind | 0x0F));
        putInteger(out, count, false);
    }
}

// A scalar's encoded bytes: `head` (marker and count, or the whole
// encoding) followed by `body`, a view of the text or data bytes in the
// value being written, which outlives the writer; large bodies are thus
// never copied before the output.
struct Scalar {
    std::string head;
    std::string_view body;
};

struct ScalarKey {
    std::string_view head, body;
    friend bool operator==(const ScalarKey&, const ScalarKey&) = default;
};

// Long bodies are hashed by their length and a sample of their bytes;
// equality still compares them whole.
struct ScalarHash {
    std::size_t operator()(const ScalarKey& key) const {
        const std::hash<std::string_view> hash;
        std::size_t h = hash(key.head) * 0x9E3779B97F4A7C15ULL;
        const std::string_view body = key.body;
        if (body.size() <= 512) return h ^ hash(body);
        h ^= hash(body.substr(0, 128)) ^ (hash(body.substr(body.size() - 128)) * 31) ^ body.size();
        const std::size_t step = body.size() / 64;
        std::uint64_t sample = 0;
        for (std::size_t k = 0; k < 64; ++k) sample = sample * 131 + static_cast<std::uint8_t>(body[k * step]);
        return h ^ (sample * 0xC2B2AE3D27D4EB4FULL);
    }
};

struct Object {
    enum class Kind : std::uint8_t { Scalar, True, False, Array, Dictionary };
    Kind kind;
    std::uint32_t count;  // elements (array) or pairs (dictionary)
    std::size_t start;  // scalar: index in the byte store; container: offset in the references
};

class Writer {
public:
    Result<std::string> run(const Value& top) {
        if (top.isNone()) return fail("no value to encode");
        auto index = flatten(top, 0);
        if (!index) return fail(index.error());
        return emit();
    }

private:
    std::vector<Object> objects_;
    std::vector<std::uint32_t> refs_;
    std::deque<Scalar> store_;
    std::unordered_map<ScalarKey, std::uint32_t, ScalarHash> shared_;
    std::string scratch_;
    std::string_view body_;  // follows scratch_ in the scalar being added

    Result<std::uint32_t> add(Object object) {
        if (objects_.size() >= 0xFFFFFFFE) return fail("too many objects");
        objects_.push_back(object);
        return static_cast<std::uint32_t>(objects_.size() - 1);
    }

    // Shares the scalar whose encoded bytes are in scratch_. Each distinct
    // scalar keeps its bytes in a stable string the lookup table can view.
    Result<std::uint32_t> scalar() {
        const std::string_view body = std::exchange(body_, {});
        if (auto it = shared_.find(ScalarKey{scratch_, body}); it != shared_.end()) return it->second;
        store_.push_back({std::move(scratch_), body});
        scratch_ = std::string();
        auto index = add({Object::Kind::Scalar, 0, store_.size() - 1});
        if (!index) return index;
        shared_.emplace(ScalarKey{store_.back().head, body}, *index);
        return index;
    }

    // Reals are shared when equal as numbers: -0 with 0 (whichever comes
    // first is written), while NaN, equal to nothing, is never shared.
    Result<std::uint32_t> real(bool nan, bool negativeZero) {
        if (nan) {
            store_.push_back({std::move(scratch_), {}});
            scratch_ = std::string();
            return add({Object::Kind::Scalar, 0, store_.size() - 1});
        }
        if (!negativeZero) return scalar();
        std::string positive = scratch_;
        std::fill(positive.begin() + 1, positive.end(), '\0');
        if (auto it = shared_.find(ScalarKey{positive, {}}); it != shared_.end()) return it->second;
        store_.push_back({std::move(scratch_), {}});
        scratch_ = std::string();
        store_.push_back({std::move(positive), {}});  // the key the lookup views
        auto index = add({Object::Kind::Scalar, 0, store_.size() - 2});
        if (!index) return index;
        shared_.emplace(ScalarKey{store_.back().head, {}}, *index);
        return index;
    }

    Result<std::uint32_t> text(std::string_view s) {
        scratch_.clear();
        if (utf::isAscii(s)) {
            putMarker(scratch_, 0x50, s.size());
            body_ = s;
        } else {
            std::string units;
            units.reserve(s.size() * 2);
            const std::size_t count = utf::appendUtf16be(units, s);
            putMarker(scratch_, 0x60, count);
            scratch_ += units;
        }
        return scalar();
    }

    Result<std::uint32_t> flatten(const Value& value, int depth) {
        scratch_.clear();
        if (const auto* s = value.get<std::string>()) return text(*s);
        if (const auto* i = value.get<std::int64_t>()) {
            putInteger(scratch_, static_cast<std::uint64_t>(*i), *i < 0);
            return scalar();
        }
        if (const auto* u = value.get<std::uint64_t>()) {
            putInteger(scratch_, *u, false);
            return scalar();
        }
        if (const auto* d = value.get<double>()) {
            scratch_.push_back('\x23');
            putBig(scratch_, std::bit_cast<std::uint64_t>(*d), 8);
            return real(*d != *d, *d == 0 && std::signbit(*d));
        }
        if (const auto* f = value.get<float>()) {
            scratch_.push_back('\x22');
            putBig(scratch_, std::bit_cast<std::uint32_t>(*f), 4);
            return real(*f != *f, *f == 0 && std::signbit(*f));
        }
        if (const auto* b = value.get<bool>()) {
            return add({*b ? Object::Kind::True : Object::Kind::False, 0, 0});
        }
        if (const auto* date = value.get<Date>()) {
            scratch_.push_back('\x33');
            putBig(scratch_, std::bit_cast<std::uint64_t>(datetext::toReferenceSeconds(*date)), 8);
            return scalar();
        }
        if (const auto* data = value.get<Data>()) {
            putMarker(scratch_, 0x40, data->size());
            body_ = std::string_view(reinterpret_cast<const char*>(data->data()), data->size());
            return scalar();
        }
        if (const auto* uid = value.get<Uid>()) {
            int width = 1;
            while (width < 8 && (uid->value >> (width * 8)) != 0) width *= 2;
            scratch_.push_back(static_cast<char>(0x80 | (width - 1)));
            putBig(scratch_, uid->value, width);
            return scalar();
        }
        if ((value.is<Array>() || value.is<Dictionary>()) && depth >= kMaxDepth) return fail("nesting too deep");
        if (const auto* array = value.get<Array>()) {
            std::uint32_t count = 0;
            for (const Value& element : *array) count += element.isNone() ? 0 : 1;
            const std::size_t start = refs_.size();
            auto self = add({Object::Kind::Array, count, start});
            if (!self) return self;
            refs_.resize(start + count);
            std::size_t slot = start;
            for (const Value& element : *array) {
                if (element.isNone()) continue;
                auto ref = flatten(element, depth + 1);
                if (!ref) return ref;
                refs_[slot++] = *ref;
            }
            return self;
        }
        if (const auto* dictionary = value.get<Dictionary>()) {
            std::uint32_t count = 0;
            for (const auto& [key, element] : *dictionary) count += element.isNone() ? 0 : 1;
            const std::size_t start = refs_.size();
            auto self = add({Object::Kind::Dictionary, count, start});
            if (!self) return self;
            refs_.resize(start + 2 * std::size_t{count});
            std::size_t slot = start;
            for (const auto& [key, element] : *dictionary) {
                if (element.isNone()) continue;
                auto ref = text(key);
                if (!ref) return ref;
                refs_[slot++] = *ref;
            }
            for (const auto& [key, element] : *dictionary) {
                if (element.isNone()) continue;
                auto ref = flatten(element, depth + 1);
                if (!ref) return ref;
                refs_[slot++] = *ref;
            }
            return self;
        }
        return fail("no value to encode");
    }

    std::string emit() {
        const std::size_t count = objects_.size();
        const int refWidth = count <= 0xFF ? 1 : count <= 0xFFFF ? 2 : 4;
        std::string out;
        std::size_t total = 64 + refs_.size() * refWidth + count * 16;
        for (const Scalar& bytes : store_) total += bytes.head.size() + bytes.body.size();
        out.reserve(total);
        out += "bplist00";
        std::vector<std::uint64_t> offsets(count);
        for (std::size_t k = 0; k < count; ++k) {
            offsets[k] = out.size();
            const Object& o = objects_[k];
            switch (o.kind) {
                case Object::Kind::Scalar:
                    out += store_[o.start].head;
                    out += store_[o.start].body;
                    break;
                case Object::Kind::True:
                    out.push_back('\x09');
                    break;
                case Object::Kind::False:
                    out.push_back('\x08');
                    break;
                case Object::Kind::Array:
                case Object::Kind::Dictionary: {
                    const bool isArray = o.kind == Object::Kind::Array;
                    putMarker(out, isArray ? 0xA0 : 0xD0, o.count);
                    const std::size_t refCount = isArray ? o.count : 2 * std::size_t{o.count};
                    for (std::size_t r = 0; r < refCount; ++r) putBig(out, refs_[o.start + r], refWidth);
                    break;
                }
            }
        }
        const std::uint64_t tableStart = out.size();
        const int offsetWidth = tableStart <= 0xFF ? 1 : tableStart <= 0xFFFF ? 2 : tableStart <= 0xFFFFFFFF ? 4 : 8;
        for (const std::uint64_t offset : offsets) putBig(out, offset, offsetWidth);
        out.append(6, '\0');
        out.push_back(static_cast<char>(offsetWidth));
        out.push_back(static_cast<char>(refWidth));
        putBig(out, count, 8);
        putBig(out, 0, 8);
        putBig(out, tableStart, 8);
        return out;
    }
};

}  // namespace

Result<std::string> encodeBinary(const Value& value) {
    return guardMemory([&] {
        Writer writer;
        return writer.run(value);
    });
}

}  // namespace orvik::plist
