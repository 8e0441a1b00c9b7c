#pragma once
// The run modes the entry dispatches to. Each returns the exit status, or
// ends the process in one place (finish) with its failure's text.
#include <string>
#include <string_view>
#include <vector>

#include "api/request.h"
#include "base/result.h"
#include "main/options.h"
#include "main/request_list.h"

namespace orvik::cli {

int runCertCreate(const Options& options);  // cert_mode.cpp
int runSunTrigger(const Options& options);  // sun_trigger_mode.cpp
int runBrowse(const Options& options);      // browse_mode.cpp

// The line "-browse" prints for a host name as announced (presentation form):
// the name shown escaped, so that a peer's name cannot act on the terminal;
// every ordinary host name stays as it is.
std::string browseLine(std::string_view host);

// The request words turned into requests (request notation).
Result<std::vector<api::Request>> requestsFromArguments(const std::vector<std::string>& words);

// File configuration: reading the list, writing it, applying it.
Result<RequestList> readFileConfiguration(const std::string& path);
int writeFileConfiguration(const RequestList& requests, const std::string& path);
int applyFileConfiguration(const RequestList& requests);

// Target selection, connection, exchange and output.
int runExchange(const Options& options, const RequestList& requests);

}  // namespace orvik::cli
