// JSON reader and the JSON writer of what it reads. The reader's fast pass
// is held to the exact one: the same document bit for bit, or the same
// failure text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plist/json_passes.h"
#include "plist/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = orvik::plist::decodeJson(bytes);
    const auto exact = orvik::plist::decodeJsonExact(bytes);
    if (bool(value) != bool(exact)) std::abort();
    if (!value) {
        if (value.error().message != exact.error().message) std::abort();
        return 0;
    }
    if (*orvik::plist::encodeBinary(*value) != *orvik::plist::encodeBinary(*exact)) std::abort();
    // Decoded reals are finite, so the writer must succeed and read back.
    auto json = orvik::plist::encodeJson(*value);
    if (!json) std::abort();
    auto again = orvik::plist::decodeJson(*json);
    if (!again || !(*again == *value)) std::abort();
    return 0;
}
