// Request words: a word without '=' starts a request, a word with '=' adds one
// parameter to the request named last.
#include <fmt/format.h>

#include "main/modes.h"
#include "parameter/coerce.h"
#include "parameter/preprocess.h"

namespace orvik::cli {

Result<std::vector<api::Request>> requestsFromArguments(const std::vector<std::string>& words) {
    std::vector<api::Request> requests;
    for (const std::string& word : words) {
        const auto eq = word.find('=');
        if (eq == std::string::npos) {
            requests.push_back(api::Request{word, plist::Dictionary{}});
            continue;
        }
        if (requests.empty()) return fail(fmt::format("illegal parameter without request: {}", word));

        const std::string_view key = std::string_view(word).substr(0, eq);
        const std::string_view valueText = std::string_view(word).substr(eq + 1);
        plist::Dictionary& parameters = *requests.back().Parameters;
        // Duplicates are refused before any source is read or value converted.
        const std::string_view name = key.substr(0, key.find(':'));
        if (parameters.contains(name)) return fail(fmt::format("illegal duplicate parameter: {}", word));

        Result<plist::Value> value = parameter::Preprocess(valueText);
        if (!value) return fail(value.error().prefixed("invalid parameter: "));
        Result<parameter::Coerced> coerced = parameter::CoerceForKey(key, std::move(*value));
        if (!coerced) return fail(coerced.error().prefixed("invalid coercion: "));
        parameters.insert_or_assign(std::move(coerced->name), std::move(coerced->value));
    }
    return requests;
}

}  // namespace orvik::cli
