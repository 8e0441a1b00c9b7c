// The netrc reader on any bytes: no crash, and what it accepts keeps the
// shape the lookup relies on (at most one default entry, and it comes last).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "netrc/netrc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto entries = orvik::netrc::parseNetrc(text);
    if (!entries) {
        if (entries.error().message.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const auto& entry = (*entries)[i];
        if (entry.isDefault && (i + 1 != entries->size() || !entry.machine.empty())) std::abort();
    }
    const auto* found = orvik::netrc::findNetrcEntry(*entries, "host:4000");
    if (found && !found->isDefault && found->machine != "host:4000") std::abort();
    return 0;
}
