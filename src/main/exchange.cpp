#include "main/log.h"
#include "main/modes.h"

namespace orvik::cli {

int runExchange(const Options&, const std::vector<api::Request>&) {
    fatal("invalid connection: the request exchange is not built yet");
}

}  // namespace orvik::cli
