#pragma once
#include <optional>
#include <string>

#include "plist/document.h"

namespace orvik::api {

// One named request. Requests from command-line words always carry a
// parameter dictionary (possibly empty); requests read from a file
// configuration without "parameters" carry none, and then none is sent.
// (The name field cannot carry the class's own name in C++.) Parameters:
// a document whose value is a dictionary.
struct Request {
    std::string Name;
    std::optional<plist::Document> Parameters;
    friend bool operator==(const Request&, const Request&) = default;
};

}  // namespace orvik::api
