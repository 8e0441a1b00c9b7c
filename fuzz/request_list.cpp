// Request-list files: any bytes must decode to a list or a failure, and the
// written form of a decoded list must read back as a list of the same length.
// (Texts are not compared: XML cannot carry every byte a binary list can.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "main/file_configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto requests = orvik::cli::decodeRequestList(bytes);
    if (!requests) return 0;
    const auto document = orvik::cli::encodeRequestList(*requests);
    if (!document) return 0;  // e.g. texts that XML cannot carry
    const auto again = orvik::cli::decodeRequestList(*document);
    if (!again) std::abort();
    if (again->size() != requests->size()) std::abort();
    return 0;
}
