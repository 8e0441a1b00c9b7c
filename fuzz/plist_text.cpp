// OpenStep / GNUstep text property-list reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plist/plist.h"

// Decodes the bytes as a text property list and, on success, runs the binary writer over the
// value, ignoring its outcome.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = orvik::plist::decodeText(bytes);
    if (value) (void)orvik::plist::encodeBinary(*value);
    return 0;
}
