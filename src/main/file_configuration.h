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

}  // namespace orvik::cli
