#pragma once
// How much of an input is read before giving up: a wrong path (a
// device, a pipe that never ends) must fail instead of exhausting memory.
#include <cstddef>

namespace orvik {

// netrc files and the "-sun-trigger" question (PEM files: cert::kPemFileLimit).
inline constexpr std::size_t kSmallInputLimit = std::size_t{16} << 20;
// A request list read by "-from-file-configuration".
inline constexpr std::size_t kRequestListLimit = std::size_t{256} << 20;

}  // namespace orvik
