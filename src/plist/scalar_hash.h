#pragma once
// The hash by which the binary writer finds scalars it has written already.
// Head and body are hashed whole: a hash of a sample of a long body let texts
// alike in the sampled bytes collide, and every one was then compared with
// all before it. 64 bits wide on every target (a 32-bit size_t hash is
// spread over both halves); the writer's table uses the high half.
#include <cstdint>
#include <functional>
#include <string_view>

namespace orvik::plist {

inline std::uint64_t scalarHash(std::string_view head, std::string_view body) {
    const std::hash<std::string_view> hash;
    const std::uint64_t h = std::uint64_t{hash(head)} * 0x9E3779B97F4A7C15ULL;
    return h ^ (std::uint64_t{hash(body)} * 0xC2B2AE3D27D4EB4FULL);
}

}  // namespace orvik::plist
