#pragma once
// Reading a whole file named by a file: link.
#include <string>

#include "base/result.h"

namespace orvik::parameter {

// All bytes of the file, with no size limit beyond available memory.
// Failures read "open <path>: <reason>" or "read <path>: <reason>".
Result<std::string> readWholeFile(const std::string& path);

}  // namespace orvik::parameter
