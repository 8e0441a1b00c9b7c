#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "parameter/preprocess.h"
#include "plist/plist.h"
#include "support/temp_dir.h"

namespace orvik::parameter {
namespace {

using orvik::testing::TempDir;
using plist::Array;
using plist::Dictionary;
using plist::Document;
using plist::Value;

TEST(Preprocess, TextsThatAreNotSourcesStayText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text", "plain text"},
        {"42", "42"},
        {"(json", "(json"},
        {"(", "("},
        {")", ")"},
        {"()", "()"},
        {"(json)", "(json)"},
        {"", ""},
        {"(raw:hello:world)", "hello:world"},
        {"(raw:)", ""},
        {"(raw:(json:x))", "(json:x)"},
        {"x(raw:y)", "x(raw:y)"},
    };
    for (const auto& [text, expected] : cases) {
        const Result<Document> value = Preprocess(text);
        ASSERT_TRUE(value) << text << ": " << value.error().message;
        EXPECT_EQ(*value, Value(expected)) << text;
    }
}

TEST(Preprocess, FileSources) {
    const TempDir dir;
    const std::string n = dir.write("n.json", " 42\n");
    const std::string a = dir.write("a.json", R"([1, "two", true, {"k": 1, "k": 2.5}])");
    const std::string null = dir.write("null.json", "null");
    const std::string text = dir.write("a b.txt", "line one\nline two\n");
    const std::string openStep = dir.write("step.plist", "{ list = (1, \"two\"); name = x; }");
    struct Case {
        std::string text;
        Document expected;
    };
    const std::vector<Case> cases = {
        {"(json:file://" + n + ")", Value(42.0)},
        {"(json:file://" + a + ")",
         Value(Array{Value(1.0), Value("two"), Value(true), Value(Dictionary{{"k", Value(2.5)}})})},
        {"(json:file://" + null + ")", Value()},
        {"(json:file:" + n + ")", Value(42.0)},
        {"(json:FILE://localhost" + n + "?q=1#f)", Value(42.0)},
        {"(text:file://" + dir.path() + "/a%20b.txt)", Value("line one\nline two\n")},
        {"(plist:file://" + openStep + ")",
         Value(Dictionary{{"list", Value(Array{Value("1"), Value("two")})}, {"name", Value("x")}})},
        // An unknown word reads the link and gives back the text as typed.
        {"(JSON:file://" + n + ")", Document("(JSON:file://" + n + ")")},
        {"(text:file://" + n + ")", Value(" 42\n")},
    };
    for (const Case& c : cases) {
        const Result<Document> value = Preprocess(c.text);
        ASSERT_TRUE(value) << c.text << ": " << value.error().message;
        EXPECT_EQ(*value, c.expected) << c.text;
    }
}

// Property lists written by an independent implementation (python3 plistlib),
// positive integers reading back unsigned,
// in both of its formats.
TEST(Preprocess, PropertyListFilesFromPlistlib) {
    const TempDir dir;
    const std::string script =
        "import plistlib, datetime, sys\n"
        "v = {'name': 'x', 'n': -3, 'big': 2**63, 'r': 0.5, 'yes': True, 'data': b'\\x00\\xff',\n"
        "     'when': datetime.datetime(2024, 5, 6, 7, 8, 9), 'list': [1, 'two', {}]}\n"
        "for fmt, name in ((plistlib.FMT_BINARY, 'b.plist'), (plistlib.FMT_XML, 'x.plist')):\n"
        "    open(sys.argv[1] + '/' + name, 'wb').write(plistlib.dumps(v, fmt=fmt))\n";
    const std::string py = dir.write("make.py", script);
    ASSERT_EQ(std::system(("python3 '" + py + "' '" + dir.path() + "'").c_str()), 0);
    for (const char* name : {"b.plist", "x.plist"}) {
        const Result<Document> value = Preprocess("(plist:file://" + dir.path() + "/" + name + ")");
        ASSERT_TRUE(value) << name << ": " << value.error().message;
        const auto d = value->get<Dictionary>();
        ASSERT_TRUE(d) << name;
        EXPECT_EQ(d->at("name"), Value("x")) << name;
        EXPECT_EQ(d->at("n"), Value(std::int64_t{-3})) << name;
        EXPECT_EQ(d->at("big"), Value(std::uint64_t{1} << 63)) << name;
        EXPECT_EQ(d->at("r"), Value(0.5)) << name;
        EXPECT_EQ(d->at("yes"), Value(true)) << name;
        EXPECT_EQ(d->at("data"), Value(plist::Data{0x00, 0xff})) << name;
        const auto when = d->at("when").get<plist::Date>();
        ASSERT_TRUE(when) << name;
        EXPECT_EQ(when->seconds, 1714979289) << name;  // 2024-05-06T07:08:09Z
        EXPECT_EQ(d->at("list"), Value(Array{Value(std::uint64_t{1}), Value("two"), Value(Dictionary{})})) << name;
    }
}

TEST(Preprocess, Failures) {
    const TempDir dir;
    const std::string bad = dir.write("bad.json", "[1, 2");
    const std::string huge = dir.write("huge.json", "1e400");
    const std::string badPlist = dir.write("bad.plist", "<plist><dict><key>a</key></plist>");
    struct Case {
        std::string text;
        std::string contains;  // part of the failure text
    };
    const std::vector<Case> cases = {
        {"(json:file://" + bad + ")", ""},
        {"(json:file://" + huge + ")", ""},
        {"(plist:file://" + badPlist + ")", ""},
        {"(json:file://" + dir.path() + "/missing.json)", "No such file or directory"},
        {"(JSON:file://" + dir.path() + "/missing.json)", "No such file or directory"},
        {"(text:file://" + dir.path() + ")", "Is a directory"},
        {"(json:file:a.json)", "open : "},  // no "/" after the colon: empty path
        {"(json:/tmp/a.json)", "unsupported protocol scheme \"\""},
        {"(json:ftp://example.invalid/a.json)", "unsupported protocol scheme \"ftp\""},
        {"(json:http://[::1/)", ""},  // the URL parser's own failure
        {"(json:file:///a%zz)", "%zz"},
    };
    for (const Case& c : cases) {
        const Result<Document> value = Preprocess(c.text);
        ASSERT_FALSE(value) << c.text;
        EXPECT_FALSE(value.error().message.empty()) << c.text;
        EXPECT_NE(value.error().message.find(c.contains), std::string::npos) << c.text << ": " << value.error().message;
    }
}

}  // namespace
}  // namespace orvik::parameter
