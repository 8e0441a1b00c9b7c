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
// dictionaries are left out. The requests are taken by value so that a
// caller done with them can move them in and the parameters are not copied.
Result<std::string> encodeRequestList(std::vector<api::Request> requests);

}  // namespace orvik::cli
