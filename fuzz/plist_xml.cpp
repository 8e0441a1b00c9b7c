// XML property-list reader (through the format detection of decode()).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plist/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = orvik::plist::decodeXml(bytes);
    (void)orvik::plist::decode(bytes);
    if (!value) return 0;
    // What the writer makes of a decoded value must read back.
    auto xml = orvik::plist::encodeXml(*value);
    if (xml && !orvik::plist::decodeXml(*xml)) std::abort();
    return 0;
}
