/*
 * Draws each wait from the current interval before growing it: unit 0.5 gives 4000, 6000, then
 * 9000 ms.
 */
#include "net/mdns/query_schedule.h"

#include <algorithm>
#include <cstdint>

namespace orvik::mdns {

std::chrono::milliseconds QuerySchedule::nextWait(double unit) {
    unit = std::clamp(unit, 0.0, 1.0);
    const double wait = intervalMs_ * (0.5 + unit);
    intervalMs_ = std::min(intervalMs_ * 1.5, 60000.0);
    return std::chrono::milliseconds(static_cast<std::int64_t>(wait));
}

}  // namespace orvik::mdns
