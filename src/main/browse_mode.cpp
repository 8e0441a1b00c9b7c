#include <cstdio>

#include "main/modes.h"

namespace orvik::cli {

int runBrowse(const Options&) {
    std::fputs("orvik: this mode is not built yet\n", stderr);
    return 1;
}

}  // namespace orvik::cli

#include "main/log.h"
namespace orvik::cli {
std::string resolveDnssdAddress(const std::string&) {
    fatal("network service unavailable: service discovery is not built yet");
}
}  // namespace orvik::cli
