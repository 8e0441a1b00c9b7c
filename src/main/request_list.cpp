#include "main/request_list.h"

#include <string_view>
#include <unordered_map>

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

// Whether the dictionary holds exactly what its written form holds.
bool isWrittenForm(const plist::Dictionary& entry) {
    const Written written = writtenOf(entry);
    return entry.contains("request") && entry.size() == (written.parameters ? 2u : 1u) &&
           (written.parameters || !entry.contains("parameters"));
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

plist::Document RequestList::writtenTree() const {
    plist::Builder b;
    if (read_.isNone()) {
        std::vector<plist::Value> elements;
        elements.reserve(size_);
        for (const api::Request& request : made_) {
            if (request.Parameters && !request.Parameters->get<plist::Dictionary>()->empty()) {
                elements.push_back(
                    b.dictionary({{"parameters", b.keep(*request.Parameters)}, {"request", request.Name}}));
            } else {
                elements.push_back(b.dictionary({{"request", request.Name}}));
            }
        }
        return b.finish(b.array(elements));
    }
    const plist::Array list = *read_.get<plist::Array>();
    bool written = true;
    for (std::size_t k = 0; k < list.size() && written; ++k) written = isWrittenForm(*list[k].get<plist::Dictionary>());
    if (written) return read_;
    // Requests named alike without parameters share one dictionary.
    b.keep(read_);
    std::unordered_map<std::string_view, plist::Value> bare;
    const plist::Value tree = b.arrayOf(list.size(), [&](std::size_t at) {
        const Written request = writtenOf(*list[at].get<plist::Dictionary>());
        if (request.parameters) return b.dictionary({{"parameters", *request.parameters}, {"request", request.name}});
        auto [known, added] = bare.try_emplace(request.name);
        if (added) known->second = b.dictionary({{"request", request.name}});
        return known->second;
    });
    return b.finish(tree);
}

}  // namespace orvik::cli
