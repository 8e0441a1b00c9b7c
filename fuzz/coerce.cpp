// Coercion of command-line parameter texts: the first byte picks the word,
// the rest is the value text. Results are turned back into text to exercise
// the formatters too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/number_literals.h"
#include "parameter/coerce.h"

namespace {

constexpr std::string_view kWords[] = {"integer", "real", "boolean", "string", "date", "Integer", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view word = kWords[data[0] % std::size(kWords)];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace orvik;

    const Result<plist::Document> result = parameter::CoerceTo(word, plist::Value(text));
    if (result) {
        const Result<plist::Document> back = parameter::CoerceTo("string", *result);
        if (!back) std::abort();  // every result of a coercion has a text form
        // A date's text form must read back as the same instant.
        if (const auto date = result->get<plist::Date>()) {
            const Result<plist::Document> again = parameter::CoerceTo("date", *back);
            if (!again || !again->get<plist::Date>()->sameInstant(*date)) std::abort();
        }
        // Integers and reals read back from their text.
        if (word == "integer" && parameter::CoerceTo("integer", *back) != *result) std::abort();
        if (const auto real = result->get<double>(); real && !std::isnan(*real)) {
            if (parameter::CoerceTo("real", *back) != *result && std::isfinite(*real)) std::abort();
        }
    }
    (void)parameter::CoerceForKey(text, plist::Document(text));
    (void)parseIntegerLiteral(text);
    return 0;
}
