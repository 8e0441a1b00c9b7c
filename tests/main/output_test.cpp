// The printed results: a value XML cannot carry fails as an illegal format,
// naming what cannot be carried; JSON carries it escaped.
#include <gtest/gtest.h>

#include <string>

#include "main/output.h"

namespace orvik::cli {
namespace {

TEST(Output, CharactersXmlCannotCarryFailTheXmlOutputOnly) {
    plist::DictionaryBuilder results;
    results.set("build.version", plist::Document(plist::Value(std::string_view("5.1\0beta", 8))));
    const auto xml = renderResults(results, "plist");
    ASSERT_FALSE(xml) << *xml;
    EXPECT_EQ(xml.error().message, "illegal format: text holds U+0000 (character 4), which XML 1.0 cannot carry");
    const auto json = renderResults(results, "json");
    ASSERT_TRUE(json) << json.error().message;
    EXPECT_EQ(*json, "\"5.1\\u0000beta\"\n");
}

}  // namespace
}  // namespace orvik::cli
