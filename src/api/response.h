#pragma once
// Reply contents decoded: the status code, the response value and the detail.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "plist/document.h"

namespace orvik::api {

struct Status {
    std::int32_t code = 0;
    std::string String() const;  // "Success", "Authentication Required", ... or "Unknown"
    friend bool operator==(const Status&, const Status&) = default;
};

inline constexpr std::int32_t kStatusAuthenticationRequired = -500;

// Response and Detail are parts of the reply's document, not copies.
struct Response {
    api::Status Status;
    std::optional<plist::Document> Response;
    std::optional<plist::Document> Detail;  // a dictionary
};

Result<api::Response> NewResponse(const plist::Document& contents);

}  // namespace orvik::api
