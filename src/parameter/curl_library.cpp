#include "parameter/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace orvik::parameter {
namespace {

// The cast takes its type from the destination pointer, so that declaration must match the C
// signature; nothing checks it.
template <typename Function>
Result<void> resolve(void* library, const std::string& name, const char* symbol, Function& function) {
    void* address = ::dlsym(library, symbol);
    if (!address) return fail(name + " lacks " + symbol);
    function = reinterpret_cast<Function>(address);
    return {};
}

}  // namespace

Result<CurlLibrary> LoadCurlFrom(const std::string& name) {
    // Kept loaded for the rest of the process: its handles may outlive a
    // fetch, and unloading a library that started threads is not safe.
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        return fail("cannot load " + name + " (install the libcurl4 package): " + (reason ? reason : "unknown reason"));
    }
    CurlLibrary curl{};
    CURLcode (*globalInit)(long) = nullptr;
    for (Result<void> found : {
             resolve(library, name, "curl_global_init", globalInit),
             resolve(library, name, "curl_easy_init", curl.easyInit),
             resolve(library, name, "curl_easy_cleanup", curl.easyCleanup),
             resolve(library, name, "curl_easy_setopt", curl.easySetopt),
             resolve(library, name, "curl_easy_perform", curl.easyPerform),
             resolve(library, name, "curl_easy_strerror", curl.easyStrerror),
             resolve(library, name, "curl_slist_append", curl.slistAppend),
             resolve(library, name, "curl_slist_free_all", curl.slistFreeAll),
         }) {
        if (!found) {
            ::dlclose(library);
            return fail(found.error());
        }
    }
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("cannot initialise " + name);
    return curl;
}

Result<const CurlLibrary*> LoadCurl() {
    static std::once_flag once;
    static Result<CurlLibrary> loaded = fail("not loaded");
    // A failed load is stored too, so later calls repeat its error without trying again.
    std::call_once(once, [] { loaded = LoadCurlFrom(kCurlLibraryName); });
    if (!loaded) return fail(loaded.error());
    return &*loaded;
}

}  // namespace orvik::parameter
