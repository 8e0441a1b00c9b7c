#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parameter/curl_library.h"

namespace orvik::parameter {
namespace {

TEST(CurlLibrary, LoadsOnceWithEveryEntryPoint) {
    const Result<const CurlLibrary*> first = LoadCurl();
    ASSERT_TRUE(first) << first.error().message;
    const CurlLibrary& curl = **first;
    for (const void* entry :
         {reinterpret_cast<const void*>(curl.easyInit), reinterpret_cast<const void*>(curl.easyCleanup),
          reinterpret_cast<const void*>(curl.easySetopt), reinterpret_cast<const void*>(curl.easyPerform),
          reinterpret_cast<const void*>(curl.easyStrerror), reinterpret_cast<const void*>(curl.slistAppend),
          reinterpret_cast<const void*>(curl.slistFreeAll)}) {
        EXPECT_NE(entry, nullptr);
    }
    EXPECT_STREQ(curl.easyStrerror(CURLE_OK), "No error");
    const Result<const CurlLibrary*> again = LoadCurl();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
}

TEST(CurlLibrary, FailuresNameTheLibraryAndWhatIsMissing) {
    struct Case {
        std::string name;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"libcurl-absent.so.4",
         {"cannot load libcurl-absent.so.4 (install the libcurl4 package): ", "cannot open shared object file"}},
        // A library that loads but is not libcurl.
        {"libm.so.6", {"libm.so.6 lacks curl_global_init"}},
    };
    for (const Case& c : cases) {
        const Result<CurlLibrary> loaded = LoadCurlFrom(c.name);
        ASSERT_FALSE(loaded) << c.name;
        for (const std::string& part : c.parts) {
            EXPECT_NE(loaded.error().message.find(part), std::string::npos) << loaded.error().message;
        }
    }
}

}  // namespace
}  // namespace orvik::parameter
