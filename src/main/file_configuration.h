#pragma once
// The request-list file: an array of {"parameters"?, "request"} dictionaries.
#include <string>
#include <string_view>
#include <vector>

#include "api/request.h"
#include "base/result.h"

namespace orvik::cli {

// Any property-list encoding; the top value must be an array of dictionaries.
Result<std::vector<api::Request>> decodeRequestList(std::string_view bytes);

// The written form: an XML property list. Empty or missing parameter
// dictionaries are left out.
Result<std::string> encodeRequestList(const std::vector<api::Request>& requests);

// Writes `bytes` to `path`, creating missing parent directories (0700) and a
// new file with mode 0600; an existing file keeps its mode and is truncated.
Result<void> writeFileCreatingDirectories(const std::string& path, std::string_view bytes);

}  // namespace orvik::cli
