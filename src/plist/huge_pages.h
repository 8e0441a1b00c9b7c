#pragma once
// Asks the system to back a large buffer with huge pages where it offers
// them (transparent huge pages in "madvise" mode): tens of megabytes then
// take a few dozen page faults instead of thousands. Only a hint.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>

namespace orvik::plist {

inline void preferHugePages(void* buffer, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (size < 2 * kHuge) return;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (start + size) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)size;
#endif
}

// Gives `out` room for `size` bytes, backed by huge pages where offered.
inline void reserveOutput(std::string& out, std::size_t size) {
    out.reserve(size);
    preferHugePages(out.data(), out.capacity());
}

}  // namespace orvik::plist
