#include "api/response.h"

#include <cmath>
#include <limits>
#include <optional>

#include "parameter/coerce.h"
#include "plist/describe.h"

namespace orvik::api {
namespace {

std::optional<std::int32_t> statusCode(const plist::Value& value) {
    if (const auto i = value.get<std::int64_t>()) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*i)));
    }
    if (const auto u = value.get<std::uint64_t>()) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*u));
    }
    std::optional<double> real = value.get<double>();
    if (const auto f = value.get<float>()) real = *f;
    if (real) {
        // Truncated toward zero; values beyond the 32-bit range take the
        // nearer bound and NaN counts as 0, so no conversion is undefined.
        if (std::isnan(*real)) return 0;
        const double t = std::trunc(*real);
        if (t >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
        if (t <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(t);
    }
    if (const auto b = value.get<bool>()) return *b ? 1 : 0;
    if (const auto s = value.get<std::string_view>()) return parameter::parseInt32(*s);
    return std::nullopt;
}

}  // namespace

std::string Status::String() const {
    switch (code) {
        case 0: return "Success";
        case -400: return "Request Failed";
        case -401: return "Badly Formed Request";
        case -402: return "Unknown Object";
        case -403: return "Unknown Element";
        case -404: return "Missing Parameter";
        case -405: return "Invalid Parameter";
        case -500: return "Authentication Required";
        case -501: return "Write Denied";
        case -502: return "Read Denied";
        case -1000: return "Invalid Response";
        default: return "Unknown";
    }
}

Result<api::Response> NewResponse(const plist::Document& contents) {
    const auto root = contents.get<plist::Dictionary>();
    if (!root) return fail("unexpected type at root: " + plist::literal(contents));

    const auto status = root->find("status");
    if (!status) return fail("missing required status: " + plist::literal(contents));
    const auto code = statusCode(*status);
    if (!code) {
        const std::string type = plist::typeName(*status);
        return fail("unexpected type for status '" + type + "': unable to cast " + plist::literal(*status) +
                    " of type " + type + " to int");
    }

    api::Response response;
    response.Status.code = *code;
    if (const auto detail = root->find("detail")) {
        if (!detail->is<plist::Dictionary>()) return fail("unexpected type for detail: " + plist::typeName(*detail));
        response.Detail = contents.part(*detail);
    }
    if (const auto value = root->find("response")) response.Response = contents.part(*value);
    return response;
}

}  // namespace orvik::api
