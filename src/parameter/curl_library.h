#pragma once
// libcurl, loaded when the first HTTP(S) source is fetched rather than at
// start: most runs never fetch one, and the library with everything it pulls
// in (29 shared objects) would otherwise be mapped and relocated by every run.
#include <curl/curl.h>

#include <string>

#include "base/result.h"

namespace orvik::parameter {

// The entry points the HTTP source fetch uses, resolved from the loaded
// library. setopt is variadic in C; its callers pass a long, a pointer or a
// function pointer, as curl's documentation gives for each option.
struct CurlLibrary {
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL*);
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyPerform)(CURL*);
    const char* (*easyStrerror)(CURLcode);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
};

// The runtime library of Debian's libcurl4 package.
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

// The library loaded and initialised once per process (later calls return
// the same). Fails with "cannot load <name> (install the libcurl4 package):
// <loader's reason>" or "<name> lacks <symbol>".
Result<const CurlLibrary*> LoadCurl();

// The same for a library of another name, loaded every time: for tests of
// the failure texts.
Result<CurlLibrary> LoadCurlFrom(const std::string& name);

}  // namespace orvik::parameter
