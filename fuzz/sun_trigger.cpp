// Any bytes as a sun-trigger question: decoding, and the search when the
// question decodes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "suntrigger/next.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)orvik::suntrigger::NextTime(input);
    return 0;
}
