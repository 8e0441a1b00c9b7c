#pragma once
// What the JSON and XML writers share: an output written through a pointer
// into room made ahead, escaping loops that copy the runs of bytes needing
// no escape eight at a time, and the size estimate of a scalar's content.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "plist/base64.h"
#include "plist/huge_pages.h"
#include "plist/value.h"

namespace orvik::plist {

// A text written in blocks: a writer asks for the most a piece can take
// (room), writes it through the pointer it gets, and hands back where it
// stopped (commit). Growing never writes the new room first.
class TextOutput {
public:
    char* room(std::size_t bytes) {
        if (static_cast<std::size_t>(end_ - at_) < bytes) grow(bytes);
        return at_;
    }
    void commit(char* to) { at_ = to; }
    void append(std::string_view bytes) {
        char* p = room(bytes.size());
        std::memcpy(p, bytes.data(), bytes.size());
        commit(p + bytes.size());
    }
    std::size_t size() const { return static_cast<std::size_t>(at_ - begin_); }
    std::string_view written() const { return {begin_, size()}; }
    void clear() { at_ = begin_; }
    // Room for `bytes` in all, backed by huge pages where offered.
    void reserve(std::size_t bytes) {
        room(bytes);
        preferHugePages(text_.data(), text_.size());
    }
    // Room for `bytes` now, and for `later` in all (as reserve makes it) as
    // soon as more is needed: a short text takes little, a long one is
    // copied once.
    void reserve(std::size_t bytes, std::size_t later) {
        room(bytes);
        later_ = later;
    }
    std::string take() {
        text_.resize(size());
        begin_ = at_ = end_ = nullptr;
        return std::move(text_);
    }

private:
    void grow(std::size_t bytes) {
        const std::size_t used = size();
        const std::size_t later = std::exchange(later_, 0);
        const std::size_t wanted = std::max({used + bytes, 2 * text_.size(), later});
        text_.resize(used);  // only the written part is carried over
        text_.resize_and_overwrite(wanted, [](char*, std::size_t size) { return size; });
        begin_ = text_.data();
        at_ = begin_ + used;
        end_ = begin_ + text_.size();
        if (later != 0) preferHugePages(text_.data(), text_.size());
    }

    std::string text_;  // its size is the room made; bytes from at_ on are not written yet
    char* begin_ = nullptr;
    char* at_ = nullptr;
    char* end_ = nullptr;
    std::size_t later_ = 0;  // the room the next growth makes at least
};

inline char* put(char* p, std::string_view bytes) {
    std::memcpy(p, bytes.data(), bytes.size());
    return p + bytes.size();
}
inline char* tabs(char* p, std::size_t count) {
    std::memset(p, '\t', count);
    return p + count;
}

// Eight bytes tested at once: each function sets the high bit of a byte of
// its result at least at the first byte of `w` it is about (the bytes after
// that one may be marked too, which the copy below never relies on).
namespace word {
using Word = std::uint64_t;
inline constexpr Word kOnes = 0x0101010101010101ULL;
inline constexpr Word kHigh = kOnes * 0x80;
constexpr Word of(std::uint8_t byte) { return kOnes * byte; }
// The bytes below `n` (at most 128).
constexpr Word below(Word w, std::uint8_t n) { return (w - of(n)) & ~w & kHigh; }
constexpr Word equal(Word w, std::uint8_t byte) { return below(w ^ of(byte), 1); }
constexpr Word nonAscii(Word w) { return w & kHigh; }
}  // namespace word

// Plain bytes per byte value: those a text is written with as they are.
using PlainTable = bool[256];

// Copies the bytes of text[i, end) for which `plain` holds to `out` and moves
// both past them; stops at the first other byte or at `end`. `special(word)`
// marks every byte that `plain` refuses (and may mark some it takes). Writes
// up to 8 bytes past what it copies: the room asked for must allow it.
template <class Special>
void copyPlainRun(char*& out, const char* text, std::size_t& i, std::size_t end, Special special,
                  const PlainTable& plain) {
    char* p = out;
    for (;;) {
        while (end - i >= 8) {
            word::Word w;
            std::memcpy(&w, text + i, 8);
            std::memcpy(p, &w, 8);
            const word::Word marks = special(w);
            if (marks == 0) {
                i += 8;
                p += 8;
                continue;
            }
            if constexpr (std::endian::native == std::endian::little) {
                const auto skip = static_cast<std::size_t>(std::countr_zero(marks) / 8);
                i += skip;
                p += skip;
            }
            break;
        }
        if (i == end || !plain[static_cast<std::uint8_t>(text[i])]) break;
        *p++ = text[i++];
    }
    out = p;
}

// About the bytes the content of a scalar takes: a text's own (exact for
// ASCII without escapes), data's base64, `dateSize` for a date; 0 for the rest.
inline std::size_t contentSize(const Value& value, std::size_t dateSize) {
    if (const auto text = value.get<std::string_view>()) return text->size();
    if (const auto data = value.get<Data>()) return base64::encodedSize(data->size());
    return value.is<Date>() ? dateSize : 0;
}

}  // namespace orvik::plist
