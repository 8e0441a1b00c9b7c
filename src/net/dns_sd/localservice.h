#pragma once
// Local service discovery: asking the device's own discovery service for the
// daemon. This platform has none, so the call fails at once.
#include <chrono>
#include <string>

#include "base/result.h"

namespace orvik::dns_sd {

// The daemon's notify port name, or the failure
// "local service discovery is not supported on this device".
Result<std::string> LocalService(std::chrono::steady_clock::time_point deadline);

}  // namespace orvik::dns_sd
