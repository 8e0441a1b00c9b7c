#pragma once
// When the browse question is repeated: twice at the start, then after waits
// that begin at 4 s and grow by half up to 60 s, each drawn within ±50 %.
#include <chrono>

namespace orvik::mdns {

class QuerySchedule {
public:
    // The next wait; `unit` is a random draw in [0, 1).
    std::chrono::milliseconds nextWait(double unit);

private:
    double intervalMs_ = 4000.0;
};

}  // namespace orvik::mdns
