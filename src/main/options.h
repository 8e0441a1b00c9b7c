#pragma once
// The command line: every option's value, and the request words after them.
#include <string>
#include <vector>

namespace orvik::cli {

struct Options {
    bool help = false;
    bool version = false;
    std::string url;
    bool verbose = false;
    std::string netrc;
    bool legal = false;
    bool browse = false;
    std::string format = "plist";
    bool authenticateOnConnect = false;
    std::string clientCertificate;
    std::string clientKey;
    std::string serverCertificate;  // pins the daemon's certificate when set
    std::string debug;
    std::string toFileConfiguration;  // also "-file-configuration"
    std::string fromFileConfiguration;
    bool asFileConfiguration = false;
    bool certCreate = false;
    std::string certPassword = "wokra58";
    bool sunTrigger = false;

    std::vector<std::string> words;  // request words, in order
};

}  // namespace orvik::cli
