#include "main/request_list.h"

#include <string_view>

namespace orvik::cli {
namespace {

// A request dictionary as written: its name and its parameters when it has
// some (not empty).
struct Written {
    std::string_view name;
    std::optional<plist::Value> parameters;
};

Written writtenOf(const plist::Dictionary& entry) {
    Written written;
    if (const auto name = entry.find("request")) written.name = *name->get<std::string_view>();
    if (const auto parameters = entry.find("parameters")) {
        if (!parameters->get<plist::Dictionary>()->empty()) written.parameters = *parameters;
    }
    return written;
}

}  // namespace

RequestList RequestList::ofChecked(plist::Document list) {
    RequestList requests;
    requests.size_ = list.get<plist::Array>()->size();
    requests.read_ = std::move(list);
    return requests;
}

api::Request RequestList::operator[](std::size_t at) const {
    if (read_.isNone()) return made_[at];
    const plist::Dictionary entry = *(*read_.get<plist::Array>())[at].get<plist::Dictionary>();
    api::Request request;
    if (const auto name = entry.find("request")) request.Name = std::string(*name->get<std::string_view>());
    if (const auto parameters = entry.find("parameters")) request.Parameters = read_.part(*parameters);
    return request;
}

plist::MadeArray RequestList::written() const {
    const auto dictionary = [](std::string_view name, std::optional<plist::Value> parameters) {
        plist::SmallDictionary written;
        if (parameters) written.entries[written.size++] = {"parameters", *parameters};
        written.entries[written.size++] = {"request", name};
        return written;
    };
    if (read_.isNone()) {
        return {size_, [this, dictionary](std::size_t at) {
                    const api::Request& request = made_[at];
                    std::optional<plist::Value> parameters;
                    if (request.Parameters && !request.Parameters->get<plist::Dictionary>()->empty()) {
                        parameters = *request.Parameters;
                    }
                    return dictionary(request.Name, parameters);
                }};
    }
    return {size_, [this, dictionary](std::size_t at) {
                const Written request = writtenOf(*(*read_.get<plist::Array>())[at].get<plist::Dictionary>());
                return dictionary(request.name, request.parameters);
            }};
}

}  // namespace orvik::cli
