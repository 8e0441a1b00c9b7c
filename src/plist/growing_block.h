#pragma once
// A growing list of plain values (handles, entries) for the readers' stacks
// and the large containers they hand over. A std::vector grows by copying
// into a block twice as large, so for a moment it takes three times what it
// holds, and a container of millions of tiny values peaks at twice its
// handles. Past a megabyte this one lives in pages of its own, which grow
// where they lie (mremap moves pages, not bytes) and are handed back, past
// what is used, when the list is taken over: it never holds more than it
// uses.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace orvik::plist {

template <class T>
class GrowingBlock {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    GrowingBlock() = default;
    GrowingBlock(const GrowingBlock&) = delete;
    GrowingBlock& operator=(const GrowingBlock&) = delete;
    GrowingBlock(GrowingBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          mapped_(std::exchange(other.mapped_, false)) {}
    GrowingBlock& operator=(GrowingBlock&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            mapped_ = std::exchange(other.mapped_, false);
        }
        return *this;
    }
    ~GrowingBlock() { release(); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The bytes it keeps.
    std::size_t bytes() const { return mapped_ ? pageRound(capacity_ * sizeof(T)) : capacity_ * sizeof(T); }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t at) { return data_[at]; }
    const T& operator[](std::size_t at) const { return data_[at]; }
    operator std::span<T>() { return {data_, size_}; }
    operator std::span<const T>() const { return {data_, size_}; }

    // Inline wherever it is used: called, it would take the item through
    // memory (see Assembler::add).
    [[gnu::always_inline]] void push_back(const T& item) {
        if (size_ == capacity_) grow(size_ + 1);
        new (data_ + size_) T(item);
        ++size_;
    }
    // Room for `count` in all, so that as many can be added without growing.
    void reserve(std::size_t count) {
        if (count > capacity_) grow(count);
    }
    // Only ever smaller: the items past `count` are dropped.
    void resize(std::size_t count) {
        if (count < size_) size_ = count;
    }
    void clear() { size_ = 0; }
    // Hands back what lies past the last item (whole pages of a mapped block).
    void shrinkToFit() {
        if (!mapped_ || size_ == capacity_) return;
        const std::size_t kept = pageRound(size_ * sizeof(T));
        const std::size_t held = pageRound(capacity_ * sizeof(T));
        if (kept == 0) {
            release();
            return;
        }
        if (kept < held) ::munmap(reinterpret_cast<char*>(data_) + kept, held - kept);
        capacity_ = kept / sizeof(T);
    }

private:
    static constexpr std::size_t kMapFrom = std::size_t{1} << 20;
    static constexpr std::size_t kPage = 4096;

    static std::size_t pageRound(std::size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

    [[gnu::noinline]] void grow(std::size_t atLeast) {
        std::size_t count = capacity_ < 16 ? 16 : capacity_;
        while (count < atLeast) {
            if (count > SIZE_MAX / 2 / sizeof(T)) throw std::bad_alloc();
            count *= 2;
        }
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kMapFrom) {
            void* moved = std::realloc(data_, bytes);
            if (moved == nullptr) throw std::bad_alloc();
            data_ = static_cast<T*>(moved);
        } else if (mapped_) {
            void* moved = ::mremap(data_, pageRound(capacity_ * sizeof(T)), pageRound(bytes), MREMAP_MAYMOVE);
            if (moved == MAP_FAILED) throw std::bad_alloc();
            data_ = static_cast<T*>(moved);
        } else {
            void* pages = ::mmap(nullptr, pageRound(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (pages == MAP_FAILED) throw std::bad_alloc();
            if (size_ > 0) std::memcpy(pages, data_, size_ * sizeof(T));
            std::free(data_);
            data_ = static_cast<T*>(pages);
            mapped_ = true;
        }
        capacity_ = count;
    }

    void release() {
        if (mapped_) {
            ::munmap(data_, pageRound(capacity_ * sizeof(T)));
        } else {
            std::free(data_);
        }
        data_ = nullptr;
        size_ = capacity_ = 0;
        mapped_ = false;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

}  // namespace orvik::plist
