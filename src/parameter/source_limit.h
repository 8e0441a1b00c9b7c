#pragma once
// How much one structured source may hold once read (and decompressed): as
// much as one request frame can carry, so that any value a frame could send
// can be read, and a hostile server or a wrong path cannot exhaust memory.
#include <cstddef>

namespace orvik::parameter {

inline constexpr std::size_t kMaxSourceBytes = std::size_t{256} << 20;

}  // namespace orvik::parameter
