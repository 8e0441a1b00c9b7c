#pragma once
// Reading a whole small file named on the command line (netrc, PEM files).
#include <cstddef>
#include <string>

#include "base/result.h"

namespace orvik::cli {

// The file's bytes; fails with the operating system's message, or with
// "file too large" beyond `limit` bytes (a device or a wrong path must not
// exhaust memory).
Result<std::string> readSmallFile(const std::string& path, std::size_t limit = std::size_t{16} << 20);

}  // namespace orvik::cli
