#pragma once
// Connected stream sockets to the daemon: a Unix-domain socket by path, or
// TCP to host:port within a time limit.
#include <chrono>
#include <string>

#include "base/result.h"
#include "base/unique_fd.h"
#include "net/zun/address.h"

namespace orvik::zun {

// The connect ends at `deadline`, also when the listener's queue is full and
// nobody accepts. Fails with "dial unix PATH: reason", the reason "timed out"
// at the deadline.
Result<UniqueFd> ConnectUnix(const std::string& path, std::chrono::steady_clock::time_point deadline);

// The host and port of a HostPort address. The name lookup and the connect
// (to each address in turn) end at `deadline`. Fails with "dial tcp ADDRESS:
// reason", the reason "timed out" at the deadline.
Result<UniqueFd> ConnectTCP(const Address& address, std::chrono::steady_clock::time_point deadline);

}  // namespace orvik::zun
