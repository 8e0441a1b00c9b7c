// JSON reader and the JSON writer of what it reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plist/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = orvik::plist::decodeJson(bytes);
    if (!value) return 0;
    // Decoded reals are finite, so the writer must succeed and read back.
    auto json = orvik::plist::encodeJson(*value);
    if (!json) std::abort();
    auto again = orvik::plist::decodeJson(*json);
    if (!again || !(*again == *value)) std::abort();
    return 0;
}
