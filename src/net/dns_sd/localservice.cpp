/*
 * Answers every discovery request with the same failure, ignoring the deadline.
 */
#include "net/dns_sd/localservice.h"

namespace orvik::dns_sd {

Result<std::string> LocalService(std::chrono::steady_clock::time_point) {
    return fail("local service discovery is not supported on this device");
}

}  // namespace orvik::dns_sd
