// Request words: a word without '=' starts a request, a word with '=' adds one
// parameter to the request named last.
#include <fmt/format.h>

#include "base/display.h"
#include "main/modes.h"
#include "parameter/coerce.h"
#include "parameter/preprocess.h"

namespace orvik::cli {

Result<std::vector<api::Request>> requestsFromArguments(const std::vector<std::string>& words) {
    std::vector<api::Request> requests;
    // Each request's parameters, each value the document it was read into;
    // the dictionary documents are made once all words are read.
    std::vector<plist::DictionaryBuilder> parameters;
    for (const std::string& word : words) {
        const auto eq = word.find('=');
        if (eq == std::string::npos) {
            requests.push_back(api::Request{word, std::nullopt});
            parameters.emplace_back();
            continue;
        }
        if (requests.empty()) return fail(fmt::format("illegal parameter without request: {}", display::excerpt(word)));

        const std::string_view key = std::string_view(word).substr(0, eq);
        const std::string_view valueText = std::string_view(word).substr(eq + 1);
        plist::DictionaryBuilder& current = parameters.back();
        // Duplicates are refused before any source is read or value converted.
        const std::string_view name = key.substr(0, key.find(':'));
        if (current.contains(name)) return fail(fmt::format("illegal duplicate parameter: {}", display::excerpt(word)));

        Result<plist::Document> value = parameter::Preprocess(valueText);
        if (!value) return fail(value.error().prefixed("invalid parameter: "));
        Result<parameter::Coerced> coerced = parameter::CoerceForKey(key, std::move(*value));
        if (!coerced) return fail(coerced.error().prefixed("invalid coercion: "));
        current.set(std::move(coerced->name), std::move(coerced->value));
    }
    for (std::size_t k = 0; k < requests.size(); ++k) requests[k].Parameters = parameters[k].build();
    return requests;
}

}  // namespace orvik::cli
