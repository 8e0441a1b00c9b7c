/*
 * Turns the dictionary of a reply into a Response: the status is required and reduced to 32 bits
 * by statusCode, while detail and response may be absent. The first check that does not hold ends
 * the decoding with an error, so a partly filled Response is never returned.
 */
#include "api/response.h"

#include <optional>

#include "base/int32.h"
#include "base/number_literals.h"
#include "plist/describe.h"

namespace orvik::api {
namespace {

std::optional<std::int32_t> statusCode(const plist::Value& value) {
    // The cast is modulo 2^64, so the low 32 bits of a negative code such as -500 are kept.
    if (const auto i = value.get<std::int64_t>()) return wrapToInt32(static_cast<std::uint64_t>(*i));
    if (const auto u = value.get<std::uint64_t>()) return wrapToInt32(*u);
    if (const auto d = value.get<double>()) return truncateToInt32(*d);
    if (const auto f = value.get<float>()) return truncateToInt32(*f);
    if (const auto b = value.get<bool>()) return *b ? 1 : 0;
    // A text that yields no number ends in the same error as a value of an unsupported type.
    if (const auto s = value.get<std::string_view>()) return parseInt32(*s);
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
        // An unlisted code, say -406, is still a valid Status; only its text is generic.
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
        // A detail of another type fails the whole reply, even when the status was readable; the
        // response value below may have any type.
        if (!detail->is<plist::Dictionary>()) return fail("unexpected type for detail: " + plist::typeName(*detail));
        response.Detail = contents.part(*detail);
    }
    if (const auto value = root->find("response")) response.Response = contents.part(*value);
    return response;
}

}  // namespace orvik::api
