#pragma once
// The request-list file: an array of {"parameters"?, "request"} dictionaries.
#include <string>
#include <string_view>
#include <vector>

#include "api/request.h"
#include "base/result.h"
#include "plist/plist.h"

namespace orvik::cli {

// Any property-list encoding; the top value must be an array of dictionaries.
// The parameters are parts of the decoded document, which keeps the bytes.
Result<std::vector<api::Request>> decodeRequestList(plist::Input bytes);

// The written form: an XML property list. Empty or missing parameter
// dictionaries are left out.
Result<std::string> encodeRequestList(std::vector<api::Request> requests);

}  // namespace orvik::cli
