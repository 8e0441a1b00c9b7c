#pragma once
// The netrc file: machine entries with login, password and account, an
// optional default entry last, and macro definitions that are skipped.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvik::netrc {

struct NetrcEntry {
    std::string machine;  // empty for the default entry
    bool isDefault = false;
    std::string login;
    std::string password;
    std::string account;
};

// Entries in file order; failures read "line %d: %s".
Result<std::vector<NetrcEntry>> parseNetrc(std::string_view text);

// Reads the whole file, by `deadline` (it may be a pipe, but one that
// delivers), and parses it; an unreadable file fails with "open <path>: " or
// "read <path>: " and the operating system's message, or "read <path>: timed
// out".
Result<std::vector<NetrcEntry>> readNetrc(const std::string& path, std::chrono::steady_clock::time_point deadline);

// The first entry whose machine equals `host` bytewise, else the default
// entry, else none.
const NetrcEntry* findNetrcEntry(const std::vector<NetrcEntry>& entries, std::string_view host);

}  // namespace orvik::netrc
