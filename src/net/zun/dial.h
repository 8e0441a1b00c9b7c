#pragma once
// Connected stream sockets to the daemon: a Unix-domain socket by path, or
// TCP to host:port within a time limit.
#include <chrono>
#include <string>

#include "base/result.h"
#include "net/zun/address.h"

namespace orvik::zun {

// Fails with "dial unix PATH: reason".
Result<int> ConnectUnix(const std::string& path);

// The host and port of a HostPort address. The name lookup and the connect
// (to each address in turn) end at `deadline`. Fails with "dial tcp ADDRESS:
// reason", the reason "timed out" at the deadline.
Result<int> ConnectTCP(const Address& address, std::chrono::steady_clock::time_point deadline);

}  // namespace orvik::zun
