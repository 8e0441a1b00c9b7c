// What the codecs share: choosing the reader, round trips and the nesting
// bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "helpers.h"

namespace orvik::plist::test {
namespace {

TEST(PlistDecode, ChoosesTheReader) {
    const std::string binary = *encodeBinary(Value(Dictionary{{"k", "v"}}));
    const struct {
        std::string bytes;
        Format format;
        bool ok;
    } table[] = {
        {binary, Format::Binary, true},
        {"bplist-not-really", Format::Binary, false},
        {"<plist><string>x</string></plist>", Format::Xml, true},
        {"  <?xml version=\"1.0\"?><plist><broken></plist>", Format::Xml, false},
        {"<?xml version=\"1.0\"?><plist><array>", Format::Xml, false},
        {"{k = v;}", Format::Text, true},
        {"<6b>", Format::Text, true},
        {"<*I5>", Format::Text, true},
        {"<html><body/></html>", Format::Text, false},
        {"", Format::Text, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.bytes);
        Format format = Format::Binary;
        auto value = decode(row.bytes, &format);
        EXPECT_EQ(static_cast<bool>(value), row.ok) << (value ? "" : value.error().message);
        EXPECT_EQ(format, row.format);
    }
    EXPECT_EQ(*decode(binary), Value(Dictionary{{"k", "v"}}));
}

TEST(PlistRoundTrip, BinaryKeepsEveryKind) {
    const Value value(Dictionary{{"s", "t\u00e9xt"},
                                 {"i", I(-5)},
                                 {"u", U(5)},
                                 {"r", 0.1},
                                 {"f", Value(0.1f)},
                                 {"b", true},
                                 {"d", Value(Date{1709969400, 123456000, Zone::utc()})},
                                 {"x", Data{1, 2, 3}},
                                 {"a", Array{Dictionary{}, Array{}, Uid{3}}},
                                 {"", ""}});
    auto bytes = encodeBinary(value);
    ASSERT_TRUE(bytes);
    auto back = decodeBinary(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
    // Signed values that are not negative come back unsigned.
    EXPECT_EQ(*decodeBinary(*encodeBinary(I(5))), U(5));
}

TEST(PlistRoundTrip, XmlKeepsTheValue) {
    const Value value(Dictionary{{"s", "t\u00e9xt \t\n&<>"},
                                 {"i", I(-5)},
                                 {"u", U(5)},
                                 {"r", Array{0.1, 1e300, -0.0, 5e-324}},
                                 {"b", Array{true, false}},
                                 {"d", utcDate(-1)},
                                 {"x", Data{1, 2, 3, 4, 5}},
                                 {"a", Array{Dictionary{}, Array{}}}});
    auto xml = encodeXml(value);
    ASSERT_TRUE(xml);
    auto back = decodeXml(*xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += piece;
    return out;
}

// Containers nested kMaxDepth deep are read and written; one more level fails
// cleanly in every codec.
TEST(PlistDepth, BoundIsTheSameEverywhere) {
    const Value deepest = nestedArrays(kMaxDepth);
    const Value tooDeep = nestedArrays(kMaxDepth + 1);

    auto binary = encodeBinary(deepest);
    ASSERT_TRUE(binary) << binary.error().message;
    EXPECT_TRUE(decodeBinary(*binary));
    EXPECT_FALSE(encodeBinary(tooDeep));

    auto xml = encodeXml(deepest);
    ASSERT_TRUE(xml) << xml.error().message;
    EXPECT_TRUE(decodeXml(*xml));
    EXPECT_FALSE(encodeXml(tooDeep));

    auto json = encodeJson(deepest);
    ASSERT_TRUE(json) << json.error().message;
    EXPECT_TRUE(decodeJson(*json));
    EXPECT_FALSE(encodeJson(tooDeep));

    const std::string open(kMaxDepth, '('), close(kMaxDepth, ')');
    EXPECT_TRUE(decodeText(open + "x" + close));

    std::string arrays;
    for (int k = 0; k <= kMaxDepth; ++k) arrays += "<array>";
    for (int k = 0; k <= kMaxDepth; ++k) arrays += "</array>";
    const struct {
        const char* what;
        Result<Value> result;
    } failures[] = {
        {"xml", decodeXml("<plist>" + arrays + "</plist>")},
        {"json", decodeJson(std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'))},
        {"text", decodeText("(" + open + close + ")")},
        {"text dictionary", decodeText(repeat("{a=", kMaxDepth + 1) + std::string(kMaxDepth + 1, '}'))},
    };
    for (const auto& row : failures) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(row.result);
        EXPECT_NE(row.result.error().message.find("nesting too deep"), std::string::npos)
            << row.result.error().message;
    }
}

TEST(PlistDepth, BinaryTooDeepFromOutside) {
    // kMaxDepth + 1 arrays, each holding the next, then a text.
    const int levels = kMaxDepth + 1;
    std::string doc = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (int k = 0; k < levels; ++k) {
        offsets.push_back(doc.size());
        doc += "\xA1";
        doc.push_back(static_cast<char>((k + 1) >> 8));
        doc.push_back(static_cast<char>((k + 1) & 0xFF));
    }
    offsets.push_back(doc.size());
    doc += "\x51x";
    const std::uint64_t table = doc.size();
    for (auto o : offsets) {
        doc.push_back(static_cast<char>(o >> 8));
        doc.push_back(static_cast<char>(o & 0xFF));
    }
    std::string trailer(32, '\0');
    trailer[6] = 2;
    trailer[7] = 2;
    trailer[14] = static_cast<char>(offsets.size() >> 8);
    trailer[15] = static_cast<char>(offsets.size() & 0xFF);
    trailer[30] = static_cast<char>(table >> 8);
    trailer[31] = static_cast<char>(table & 0xFF);
    doc += trailer;
    auto value = decodeBinary(doc);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().message, "nesting too deep");
}

// Inputs found by fuzzing (tests/data/plist/regressions): every reader must
// return on them; those listed here must fail with the given text.
TEST(PlistRegressions, FuzzFindings) {
    const std::map<std::string, std::string> expected = {
        {"deep-parentheses-after-controls", "nesting too deep"},
        {"deep-text-nesting", "nesting too deep"},
    };
    const auto dir = std::filesystem::path(fixturePath("regressions"));
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string bytes = readFixture("regressions/" + name);
        auto any = decode(bytes);
        (void)decodeBinary(bytes);
        (void)decodeXml(bytes);
        (void)decodeText(bytes);
        (void)decodeJson(bytes);
        if (auto it = expected.find(name); it != expected.end()) {
            ++seen;
            ASSERT_FALSE(any);
            EXPECT_NE(any.error().message.find(it->second), std::string::npos) << any.error().message;
        }
    }
    EXPECT_EQ(seen, expected.size());
}

}  // namespace
}  // namespace orvik::plist::test
