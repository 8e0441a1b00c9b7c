#pragma once
// How much of an input is read before giving up: a wrong path (a
// device, a pipe that never ends) must fail instead of exhausting memory.
// And how long a small file named by an option may take to arrive: a FIFO
// nobody writes must fail instead of holding the run for ever.
#include <chrono>
#include <cstddef>

namespace orvik {

// netrc files and the "-sun-trigger" question (PEM files: cert::kPemFileLimit).
inline constexpr std::size_t kSmallInputLimit = std::size_t{16} << 20;
// The netrc file, whole (the certificate and key files are read within the
// handshake's own limit). A request list or a "file:" source that is a FIFO
// is waited on: a producer writing one is what such a path means.
inline constexpr std::chrono::seconds kSmallFileWaitLimit{10};
// A request list read by "-from-file-configuration".
inline constexpr std::size_t kRequestListLimit = std::size_t{256} << 20;

}  // namespace orvik
