// Request-list files: any bytes must decode to a list or a clean failure, and
// a decoded list must encode or fail cleanly. (Reading the written form back
// is not required here: the XML writer does not yet carry every value a
// binary list can hold, such as dates far outside the years 0-9999.)
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "main/file_configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto requests = orvik::cli::decodeRequestList(bytes);
    if (!requests) return 0;
    const auto document = orvik::cli::encodeRequestList(*requests);
    if (!document) return 0;
    (void)orvik::cli::decodeRequestList(*document);
    return 0;
}
