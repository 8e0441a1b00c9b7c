#pragma once
// The request-list file: an array of {"parameters"?, "request"} dictionaries.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "main/request_list.h"
#include "plist/plist.h"

namespace orvik::cli {

// Any property-list encoding; the top value must be an array of dictionaries.
// The list is the decoded document, which keeps the bytes; its requests are
// made from it when asked for.
Result<RequestList> decodeRequestList(plist::Input bytes);

// The written form: an XML property list. Empty or missing parameter
// dictionaries are left out.
Result<std::string> encodeRequestList(const RequestList& requests);

}  // namespace orvik::cli
