#include <cstdio>

#include "main/modes.h"

namespace orvik::cli {

int runSunTrigger(const Options&) {
    std::fputs("orvik: this mode is not built yet\n", stderr);
    return 1;
}

}  // namespace orvik::cli
