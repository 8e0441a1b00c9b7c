// What the codecs share: choosing the reader, round trips and the nesting
// bound.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include "helpers.h"

namespace orvik::plist::test {
namespace {

TEST(PlistDecode, ChoosesTheReader) {
    const std::string binary = *encodeBinary(Document(Dictionary{{"k", "v"}}));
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
    EXPECT_EQ(*decode(binary), Document(Dictionary{{"k", "v"}}));
}

TEST(PlistRoundTrip, BinaryKeepsEveryKind) {
    const Document value(Dictionary{{"s", "t\u00e9xt"},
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
    const Document value(Dictionary{{"s", "t\u00e9xt \t\n&<>"},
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

// Large containers, which the readers hand over whole instead of copying:
// the same values from every text form, keys in order and the last of a
// repeated key kept, also beside and inside other containers.
// What a terminal would act on is written escaped by both text writers, so
// that output shown there cannot act on it; a reader decodes the same text.
// Readable characters stay as they are.
TEST(PlistTextWriters, CharactersATerminalActsOnAreEscaped) {
    const struct {
        const char* text;
        const char* json;
        const char* xml;
    } cases[] = {
        {"a\x7f", "a\\u007f", "a&#127;"},
        {"\u0085\u009b2J", "\\u0085\\u009b2J", "&#133;&#155;2J"},
        {"\u202etxt\u2066\u200f", "\\u202etxt\\u2066\\u200f", "&#8238;txt&#8294;&#8207;"},
        {"\u00ad\ufeff\ue000", "\\u00ad\\ufeff\\ue000", "&#173;&#65279;&#57344;"},
        {"\u00e9\u4e2d\U0001F600 \u00a0", "\u00e9\u4e2d\U0001F600 \u00a0", "\u00e9\u4e2d\U0001F600 \u00a0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto json = encodeJson(Value(c.text));
        ASSERT_TRUE(json);
        EXPECT_EQ(*json, std::string("\"") + c.json + "\"");
        const auto xml = encodeXml(Value(c.text));
        ASSERT_TRUE(xml);
        EXPECT_NE(xml->find(std::string("<string>") + c.xml + "</string>"), std::string::npos) << *xml;
        for (const auto& back : {decodeJson(*json), decodeXml(*xml)}) {
            ASSERT_TRUE(back) << back.error().message;
            EXPECT_EQ(*back, Value(c.text));
        }
    }
}

TEST(PlistReaders, LargeContainersAreWhole) {
    constexpr std::uint64_t kCount = 10000;
    Builder b;
    std::vector<Value> numbers;
    std::vector<Entry> entries;
    std::vector<std::string> keys;
    for (std::uint64_t k = 0; k < kCount; ++k) keys.push_back(fmt::format("k{:05}", k));
    for (std::uint64_t k = 0; k < kCount; ++k) {
        numbers.push_back(Value(static_cast<double>(k)));
        entries.emplace_back(keys[k], Value(static_cast<double>(k == 0 ? kCount : k)));
    }
    const Value array = b.array(numbers), dictionary = b.dictionary(entries);
    const Document expected = b.finish(b.array({array, dictionary, b.array({array})}));

    std::string json = "[[", text = "((";
    for (std::uint64_t k = 0; k < kCount; ++k) {
        json += fmt::format("{}{}", k ? "," : "", k);
        text += fmt::format("{}{}", k ? "," : "", k);
    }
    json += "],{\"k00000\":0";
    text += "),{k00000=0;";
    for (std::uint64_t k = kCount; k-- > 0;) {
        json += fmt::format(",\"{}\":{}", keys[k], k == 0 ? kCount : k);
        text += fmt::format("{}={};", keys[k], k == 0 ? kCount : k);
    }
    const std::string inner = json.substr(1, json.find(']') - 1 + 1);
    json += "},[" + inner + "]]";
    text += "},(" + text.substr(1, text.find(')')) + "))";
    auto fromJson = decodeJson(json);
    ASSERT_TRUE(fromJson) << fromJson.error().message;
    EXPECT_EQ(*fromJson, expected);
    // The text form has no numbers: its texts, compared as such.
    auto fromText = decodeText(text);
    ASSERT_TRUE(fromText) << fromText.error().message;
    const Array parts = *fromText->get<Array>();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].get<Array>()->size(), kCount);
    EXPECT_EQ(parts[0].get<Array>()->back(), Value("9999"));
    EXPECT_EQ(parts[1].get<Dictionary>()->size(), kCount);
    EXPECT_EQ(parts[1].get<Dictionary>()->key(0), "k00000");
    EXPECT_EQ(parts[1].get<Dictionary>()->value(0), Value("10000"));
    EXPECT_EQ(Value(*parts[2].get<Array>()->front().get<Array>()), parts[0]);
    // Kept by the document, so a builder keeping it references instead of copying.
    Builder keeper;
    const Value kept = keeper.keep(*fromJson);
    EXPECT_EQ(keeper.adopt(kept).pointee(), fromJson->pointee());
    EXPECT_EQ(keeper.adopt(fromJson->get<Array>()->front()).pointee(), fromJson->get<Array>()->front().pointee());
}

// A long array of few distinct values that hold nothing below them is kept
// a byte an element; what it reads as is the same value as ever, of every
// reader, also when a later element cannot be packed: the 257th distinct
// value, or a container with something in it. Zero and minus zero stay
// apart; texts alike in their bytes are one value wherever they lie.
TEST(PlistReaders, LongArraysOfFewValuesAreTheSameValues) {
    struct Piece {
        std::string written;
        Value value;
    };
    struct Reader {
        std::string name;
        std::function<Result<Document>(const std::string&)> decode;
        std::string open, separator, close;
        std::vector<Piece> pieces;
        std::function<Piece(std::size_t)> distinct;  // the k-th of many distinct values
        Piece full;                                  // a container with something in it
    };
    // What the expected values view.
    Builder kept;
    const Value one = kept.data(Data{1});
    const std::vector<Reader> readers = {
        {"json",
         [](const std::string& bytes) { return decodeJson(bytes); },
         "[",
         ",",
         "]",
         {{"1", Value(1.0)},
          {"-0", Value(-0.0)},
          {"0", Value(0.0)},
          {"\"a\"", Value("a")},
          {"\"\\u0061\"", Value("a")},
          {"true", Value(true)},
          {"{}", Value(Dictionary{})},
          {"[]", Value(Array{})}},
         [](std::size_t k) {
             return Piece{std::to_string(k + 2), Value(static_cast<double>(k + 2))};
         },
         {"[1]", kept.array(Array{Value(1.0)})}},
        {"xml",
         [](const std::string& bytes) { return decodeXml(bytes); },
         "<plist><array>",
         "",
         "</array></plist>",
         {{"<integer>1</integer>", U(1)},
          {"<real>-0</real>", Value(-0.0)},
          {"<real>0</real>", Value(0.0)},
          {"<string>a</string>", Value("a")},
          {"<true/>", Value(true)},
          {"<data>AQ==</data>", one},
          {"<dict/>", Value(Dictionary{})},
          {"<array/>", Value(Array{})}},
         [](std::size_t k) {
             return Piece{fmt::format("<integer>{}</integer>", k + 2), U(k + 2)};
         },
         {"<array><true/></array>", kept.array(Array{Value(true)})}},
        {"text",
         [](const std::string& bytes) { return decodeText(bytes); },
         "(",
         ",",
         ")",
         {{"a", Value("a")}, {"\"a\"", Value("a")}, {"<01>", one}, {"{}", Value(Dictionary{})}, {"()", Value(Array{})}},
         [](std::size_t k) {
             static std::vector<std::string> texts(400);
             texts[k] = fmt::format("v{}", k);
             return Piece{texts[k], Value(texts[k])};
         },
         {"(a)", kept.array(Array{Value("a")})}},
    };
    constexpr std::size_t kCount = 6000;
    for (const Reader& reader : readers) {
        for (const std::string tail : {"", "distinct", "full", "nested"}) {
            std::vector<Value> expected;
            std::string bytes = reader.open;
            const auto add = [&](const Piece& piece) {
                if (!expected.empty()) bytes += reader.separator;
                bytes += piece.written;
                expected.push_back(piece.value);
            };
            for (std::size_t k = 0; k < kCount; ++k) add(reader.pieces[k % reader.pieces.size()]);
            if (tail == "distinct") {
                for (std::size_t k = 0; k < 300; ++k) add(reader.distinct(k));
            }
            if (tail == "full") add(reader.full);
            // A packed array inside one being packed, whose codes are not
            // the first on the stack.
            std::vector<Value> inner;
            if (tail == "nested") {
                const bool xml = reader.name == "xml";
                bytes += reader.separator + (xml ? "<array>" : reader.open);
                for (std::size_t k = 0; k < kCount; ++k) {
                    bytes += (k ? reader.separator : "") + reader.pieces[0].written;
                    inner.push_back(reader.pieces[0].value);
                }
                bytes += xml ? "</array>" : reader.close;
                expected.push_back(Value(Array(inner)));
            }
            bytes += reader.close;
            const Document want{Value(Array(expected))};
            const std::string label = reader.name + " " + tail;
            const Result<Document> decoded = reader.decode(bytes);
            ASSERT_TRUE(decoded) << label << ": " << decoded.error().message;
            EXPECT_EQ(*decoded, want) << label;
            const Array elements = *decoded->get<Array>();
            ASSERT_EQ(elements.size(), expected.size()) << label;
            for (std::size_t k = 0; k < expected.size(); ++k) {
                if (expected[k].is<double>()) {
                    ASSERT_EQ(std::signbit(*elements[k].get<double>()), std::signbit(*expected[k].get<double>()))
                        << label << " at " << k;
                }
            }
            EXPECT_EQ(*encodeBinary(*decoded), *encodeBinary(want)) << label;
            EXPECT_EQ(*encodeXml(*decoded), *encodeXml(want)) << label;
            if (tail.empty()) {
                EXPECT_LT(decoded->storage()->heldBytes(), bytes.size() + 4 * kCount) << label;
            }
        }
    }
}

// Thousands of keys in no order, some repeated: every reader gives them in
// byte order, the last value of a repeated key kept, whatever the
// permutation the sort has to follow.
TEST(PlistReaders, ManyKeysInAnyOrderTheLastOfEachWins) {
    constexpr std::size_t kKeys = 5000;
    std::map<std::string, std::uint64_t> model;
    std::vector<std::pair<std::string, std::uint64_t>> written;
    for (std::size_t k = 0; k < kKeys; ++k) written.emplace_back(fmt::format("k{}", (k * 7919) % kKeys), k);
    for (std::size_t k = 0; k < 1500; ++k) written.emplace_back(fmt::format("k{}", (k * 31) % kKeys), kKeys + k);
    for (const auto& [key, value] : written) model[key] = value;
    std::string json = "{", xml = "<plist><dict>", text = "{";
    for (const auto& [key, value] : written) {
        json += fmt::format("{}\"{}\":{}", json.size() > 1 ? "," : "", key, value);
        xml += fmt::format("<key>{}</key><integer>{}</integer>", key, value);
        text += fmt::format("{}={};", key, value);
    }
    json += "}";
    xml += "</dict></plist>";
    text += "}";
    const auto check = [&model](const std::string& name, const Result<Document>& decoded, bool reals, bool texts) {
        ASSERT_TRUE(decoded) << name << ": " << decoded.error().message;
        const Dictionary dictionary = *decoded->get<Dictionary>();
        ASSERT_EQ(dictionary.size(), model.size()) << name;
        std::size_t at = 0;
        for (const auto& [key, value] : model) {
            ASSERT_EQ(dictionary.key(at), key) << name << " at " << at;
            const Value found = dictionary.value(at);
            if (reals) {
                EXPECT_EQ(found, Value(static_cast<double>(value))) << name << " " << key;
            } else if (texts) {
                EXPECT_EQ(*found.get<std::string_view>(), std::to_string(value)) << name << " " << key;
            } else {
                EXPECT_EQ(found, U(value)) << name << " " << key;
            }
            EXPECT_EQ(dictionary.at(key), found) << name << " " << key;
            ++at;
        }
    };
    check("json", decodeJson(json), true, false);
    check("xml", decodeXml(xml), false, false);
    check("text", decodeText(text), false, true);
}

// Containers nested kMaxDepth deep are read and written; one more level fails
// cleanly in every codec.
TEST(PlistDepth, BoundIsTheSameEverywhere) {
    const Document deepest = nestedArrays(kMaxDepth);
    const Document tooDeep = nestedArrays(kMaxDepth + 1);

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
        Result<Document> result;
    } failures[] = {
        {"xml", decodeXml("<plist>" + arrays + "</plist>")},
        {"json", decodeJson(std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'))},
        {"text", decodeText("(" + open + close + ")")},
        {"text dictionary", decodeText(repeat("{a=", kMaxDepth + 1) + std::string(kMaxDepth + 1, '}'))},
    };
    for (const auto& row : failures) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(row.result);
        EXPECT_NE(row.result.error().message.find("nesting too deep"), std::string::npos) << row.result.error().message;
    }
}

// `levels` arrays, each holding the next, then a text, as a binary
// property list with 4-byte references and offsets.
std::string nestedBinary(int levels) {
    auto put = [](std::string& out, std::uint64_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
    };
    std::string doc = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (int k = 0; k < levels; ++k) {
        offsets.push_back(doc.size());
        doc += "\xA1";
        put(doc, static_cast<std::uint64_t>(k + 1));
    }
    offsets.push_back(doc.size());
    doc += "\x51x";
    const std::uint64_t table = doc.size();
    for (auto o : offsets) put(doc, o);
    std::string trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 4;
    for (int k = 0; k < 8; ++k) trailer[8 + k] = static_cast<char>(offsets.size() >> (56 - 8 * k));
    for (int k = 0; k < 8; ++k) trailer[24 + k] = static_cast<char>(table >> (56 - 8 * k));
    return doc + trailer;
}

TEST(PlistDepth, BinaryTooDeepFromOutside) {
    auto deepest = decodeBinary(nestedBinary(kMaxDepth));
    ASSERT_TRUE(deepest) << deepest.error().message;
    EXPECT_EQ(*deepest, nestedArrays(kMaxDepth));
    auto value = decodeBinary(nestedBinary(kMaxDepth + 1));
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().message, "nesting too deep");
}

// Ten times the bound fails at the bound, in every reader and writer: no
// reader or writer recurses, so this is about the bound, not the stack.
TEST(PlistDepth, FarTooDeepFailsCleanly) {
    const int levels = 10 * kMaxDepth;
    std::string arrays;
    for (int k = 0; k < levels; ++k) arrays += "<array>";
    for (int k = 0; k < levels; ++k) arrays += "</array>";
    const struct {
        const char* what;
        Result<Document> result;
    } readers[] = {
        {"binary", decodeBinary(nestedBinary(levels))},
        {"xml", decodeXml("<plist>" + arrays + "</plist>")},
        {"json", decodeJson(std::string(levels, '[') + std::string(levels, ']'))},
        {"text", decodeText(std::string(levels, '(') + std::string(levels, ')'))},
        {"text dictionary", decodeText(repeat("{a=", levels) + std::string(levels, '}'))},
    };
    for (const auto& row : readers) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(row.result);
        EXPECT_EQ(row.result.error().message, "nesting too deep");
    }
    const Document tooDeep = nestedArrays(levels);
    auto failure = [](const auto& result) { return result ? std::string("no failure") : result.error().message; };
    const struct {
        const char* what;
        std::string failure;
    } writers[] = {
        {"binary", failure(encodeBinary(tooDeep))},
        {"xml", failure(encodeXml(tooDeep))},
        {"xml check", failure(checkXml(tooDeep))},
        {"json", failure(encodeJson(tooDeep))},
    };
    for (const auto& row : writers) EXPECT_EQ(row.failure, "nesting too deep") << row.what;
    // Values that deep still compare, copy and describe without recursion.
    EXPECT_EQ(tooDeep, Document(tooDeep.root()));
    EXPECT_NE(literal(tooDeep).find("..."), std::string::npos);
}

// Inputs found by fuzzing (tests/data/plist/regressions): every reader must
// return on them; those listed here must fail with the given text. (The two
// deep ones nest about 2 900 levels, within the bound now that no reader
// recurses; what follows their parentheses is what fails.)
TEST(PlistRegressions, FuzzFindings) {
    const std::map<std::string, std::string> expected = {
        {"deep-parentheses-after-controls", "unexpected character"},
        {"deep-text-nesting", "unexpected character"},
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
