#pragma once
// Reply contents decoded: the status code, the response value and the detail.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "plist/value.h"

namespace orvik::api {

struct Status {
    std::int32_t code = 0;
    std::string String() const;  // "Success", "Authentication Required", ... or "Unknown"
    friend bool operator==(const Status&, const Status&) = default;
};

inline constexpr std::int32_t kStatusAuthenticationRequired = -500;

struct Response {
    api::Status Status;
    std::optional<plist::Value> Response;
    std::optional<plist::Dictionary> Detail;
};

Result<api::Response> NewResponse(const plist::Value& contents);

}  // namespace orvik::api
