// Conformance of the readers with the formats' own rules, over public test
// files nobody here wrote (../shared/corpora, SOURCES.md says what each
// holds), with Python's json and plistlib as the independent reader: one run
// of tests/main/corpus_values.py gives their value of every file.
//
// Every file goes through each way the program reads it: a parameter source
// ("(plist:file://...)" or "(json:file://...)"), a request list where its
// root is an array, and a reply frame around it. None may crash or hang;
// the value must be the one Python reads, or both refuse the file, or the
// difference is listed in kDifferences with its reason.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "main/file_configuration.h"
#include "net/zun/message.h"
#include "parameter/preprocess.h"
#include "plist/plist.h"
#include "support/plist_canon.h"
#include "test_paths.h"

namespace orvik::conformance {
namespace {

using plist::Kind;
using plist::Value;
using testing::canon;

// The files whose value differs from Python's, and why. A reason that
// starts with "text form" is given to every text-form file plistlib cannot
// read; the rest are listed one by one.
struct Difference {
    const char* path;
    const char* reason;
};

constexpr const char* kTextForm =
    "text form: plistlib reads none; the text samples are checked against the format's rules in text_test.cpp";
constexpr const char* kCycle = "a container that holds itself: plistlib builds a cyclic value, orvik refuses the cycle";
constexpr const char* kXmlEncoding =
    "XML in UTF-16 without a byte-order mark or in UTF-32: expat refuses the encoding, orvik tells it from the "
    "first bytes as XML 1.0 (appendix F) describes";
constexpr const char* kUtf8InAscii =
    "UTF-8 in an ASCII text (0x5n), as some writers store it: plistlib decodes 0x5n strictly as ASCII";
constexpr const char* kLoneSurrogate =
    "a lone surrogate in a UTF-16 text (0x6n): plistlib refuses, orvik reads U+FFFD (the text reader's \\U "
    "escapes do the same): one unpaired unit does not cost the whole document";
constexpr const char* kDateRange =
    "a date beyond Python's years 1..9999: plistlib cannot hold it, orvik keeps the instant (the XML writer then "
    "refuses it)";
constexpr const char* kNullFill =
    "marker 0x00 (null) or 0x0F (fill): no value of the model, orvik refuses them; plistlib reads None and b''";
constexpr const char* kUtf8Marker =
    "marker 0x7n, UTF-8 text in the format's later versions: orvik reads it (validated), plistlib knows only 0x5n/0x6n";
constexpr const char* kSet =
    "marker 0xCn, a set in the format's later versions: orvik reads it as an array, plistlib refuses";
constexpr const char* kLaxBase64 =
    "<data> with characters outside base64: plistlib's decoder skips them, orvik refuses rather than guess";
constexpr const char* kTextInPlist =
    "text directly inside <plist>: plistlib ignores it and returns None, orvik refuses (rust-plist's own test "
    "expects a refusal)";

const Difference kDifferences[] = {
    {"dd-plist/test-files/test-xml-utf-16be.plist", kXmlEncoding},
    {"dd-plist/test-files/test-xml-utf-16be.plist.bak", kXmlEncoding},
    {"dd-plist/test-files/test-xml-utf-16le.plist", kXmlEncoding},
    {"dd-plist/test-files/test-xml-utf-32be-bom.plist", kXmlEncoding},
    {"dd-plist/test-files/test-xml-utf-32be.plist", kXmlEncoding},
    {"dd-plist/test-files/test-xml-utf-32le-bom.plist", kXmlEncoding},
    {"dd-plist/test-files/test-xml-utf-32le.plist", kXmlEncoding},
    {"generated/cpython/039-invalid-binary-invalid-UTF-16.bplist", kLoneSurrogate},
    {"generated/cpython/041-invalid-binary-too-large-datetime--datetime-overflow-.bplist", kDateRange},
    {"generated/cpython/042-invalid-binary-too-large-datetime--timedelta-overflow-.bplist", kDateRange},
    {"generated/cpython/069-singleton-00.bplist", kNullFill},
    {"generated/cpython/072-singleton-0f.bplist", kNullFill},
    {"generated/cpython/120-unsupported-token-70.bplist", kUtf8Marker},
    {"generated/cpython/121-unsupported-token-71.bplist", kUtf8Marker},
    {"generated/cpython/122-unsupported-token-72.bplist", kUtf8Marker},
    {"generated/cpython/123-unsupported-token-73.bplist", kUtf8Marker},
    {"generated/cpython/124-unsupported-token-74.bplist", kUtf8Marker},
    {"generated/cpython/125-unsupported-token-75.bplist", kUtf8Marker},
    {"generated/cpython/126-unsupported-token-76.bplist", kUtf8Marker},
    {"generated/cpython/127-unsupported-token-77.bplist", kUtf8Marker},
    {"generated/cpython/128-unsupported-token-78.bplist", kUtf8Marker},
    {"generated/cpython/129-unsupported-token-79.bplist", kUtf8Marker},
    {"generated/cpython/130-unsupported-token-7a.bplist", kUtf8Marker},
    {"generated/cpython/131-unsupported-token-7b.bplist", kUtf8Marker},
    {"generated/cpython/132-unsupported-token-7c.bplist", kUtf8Marker},
    {"generated/cpython/133-unsupported-token-7d.bplist", kUtf8Marker},
    {"generated/cpython/134-unsupported-token-7e.bplist", kUtf8Marker},
    {"generated/cpython/168-unsupported-token-c0.bplist", kSet},
    {"generated/cpython/533-cycle-list.bplist", kCycle},
    {"generated/cpython/534-cycle-dict.bplist", kCycle},
    {"libplist/fuzz/xplist-crashes/clusterfuzz-testcase-4663876528373760", kLaxBase64},
    {"libplist/test/data/recursion.bplist", kCycle},
    {"node-bplist-parser/test/iTunes-small.bplist", kUtf8InAscii},
    {"node-bplist-parser/test/sample1.bplist", kUtf8InAscii},
    {"rust-plist/tests/data/binary_circular_array.plist", kCycle},
    {"rust-plist/tests/data/xml_entity_error.plist", kTextInPlist},
};

// "ok CANON" or "fail", as corpus_values.py writes a result.
std::string outcome(const Result<plist::Document>& decoded) { return decoded ? "ok " + canon(*decoded) : "fail"; }

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Expected {
    std::map<std::string, std::string> plist, json;  // path -> "ok CANON" / "fail"
};

// Python's values of every corpus file; empty when python3 is missing.
Expected pythonValues(const std::string& corpora) {
    Expected expected;
    const std::string script = std::string(ORVIK_TEST_DATA) + "/../main/corpus_values.py";
    // The system's Python (Debian's), not one that a user's PATH puts first.
    const char* python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    FILE* pipe = ::popen(fmt::format("{} '{}' '{}' 2>/dev/null", python, script, corpora).c_str(), "r");
    if (pipe == nullptr) return expected;
    std::string output;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    if (::pclose(pipe) != 0) return {};
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        const std::string_view line(output.data() + at, end - at);
        at = end + 1;
        const std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) continue;
        const std::string path(line.substr(0, tab1));
        std::string result(line.substr(tab2 + 1));
        if (result == "fail CyclicValue") {
            result = "cyclic";
        } else if (result.starts_with("fail")) {
            result = "fail";
        }
        (line.substr(tab1 + 1, tab2 - tab1 - 1) == "json" ? expected.json : expected.plist)[path] = std::move(result);
    }
    return expected;
}

std::string corporaDir() { return ORVIK_CORPORA; }

bool haveCorpora() { return std::filesystem::is_directory(corporaDir()); }

class CorpusConformance : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!haveCorpora()) return;
        expected_ = new Expected(pythonValues(corporaDir()));
    }
    static void TearDownTestSuite() {
        delete expected_;
        expected_ = nullptr;
    }
    void SetUp() override {
        if (!haveCorpora()) GTEST_SKIP() << "no public corpora at " << corporaDir();
        if (expected_->plist.empty()) GTEST_SKIP() << "python3 with json and plistlib not available";
    }
    static Expected* expected_;
};

Expected* CorpusConformance::expected_ = nullptr;

// A reply frame whose body is `body`.
std::string frameAround(const std::string& body) {
    std::string frame;
    auto put = [&frame](std::uint64_t value, int bytes) {
        for (int k = bytes - 1; k >= 0; --k) frame.push_back(static_cast<char>(value >> (8 * k)));
    };
    put(2005, 4);
    put(1, 1);
    put(zun::kHeaderSize, 4);
    put(body.size(), 8);
    return frame + body;
}

// JSONTestSuite: every y_ file read with Python's value, every n_ file
// refused, every i_ file read or refused without a crash; the same through
// a parameter source.
TEST_F(CorpusConformance, JsonTestSuite) {
    const std::filesystem::path folder = std::filesystem::path(corporaDir()) / "JSONTestSuite";
    int accepted = 0, refused = 0, implementation = 0, iAccepted = 0, transforms = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder)) {
        if (!file.is_regular_file() || file.path().extension() != ".json") continue;
        const std::string path = std::filesystem::relative(file.path(), corporaDir()).string();
        const std::string name = file.path().filename().string();
        SCOPED_TRACE(path);
        const std::string bytes = readFile(file.path());
        const auto decoded = plist::decodeJson(bytes);
        const auto sourced = parameter::Preprocess("(json:file://" + file.path().string() + ")");
        EXPECT_EQ(outcome(decoded), outcome(sourced));
        ASSERT_TRUE(expected_->json.contains(path));
        const std::string& python = expected_->json.at(path);
        if (path.find("test_transform") != std::string::npos) {
            ++transforms;
            // Inputs read differently by different parsers: where Python
            // reads one, the value agrees unless the table says otherwise.
            if (python != "fail" && decoded) {
                EXPECT_EQ(outcome(decoded), python);
            }
            continue;
        }
        if (name.starts_with("y_")) {
            ++accepted;
            ASSERT_TRUE(decoded) << decoded.error().message;
            EXPECT_EQ(outcome(decoded), python);
        } else if (name.starts_with("n_")) {
            ++refused;
            EXPECT_FALSE(decoded) << canon(*decoded);
        } else {
            ++implementation;
            iAccepted += decoded ? 1 : 0;
        }
    }
    std::printf(
        "JSONTestSuite: %d y_ accepted with Python's value, %d n_ refused, %d i_ without a crash "
        "(%d read, %d refused), %d transform inputs\n",
        accepted, refused, implementation, iAccepted, implementation - iAccepted, transforms);
    EXPECT_GT(accepted, 90);
    EXPECT_GT(refused, 180);
}

// Every property-list corpus file through every entry path; its value
// against plistlib's.
TEST_F(CorpusConformance, PropertyLists) {
    std::map<std::string, std::string> listed;
    for (const Difference& d : kDifferences) listed[d.path] = d.reason;
    std::map<std::string, int> byReason;
    std::set<std::string> used;
    int files = 0, agree = 0, slowest = 0;
    std::string slowestPath;
    for (const auto& [path, python] : expected_->plist) {
        SCOPED_TRACE(path);
        const std::filesystem::path file = std::filesystem::path(corporaDir()) / path;
        const std::string bytes = readFile(file);
        const auto started = std::chrono::steady_clock::now();
        plist::Format format = plist::Format::Binary;
        const auto decoded = plist::decode(bytes, &format);
        const auto sourced = parameter::Preprocess("(plist:file://" + file.string() + ")");
        EXPECT_EQ(outcome(decoded), outcome(sourced));
        if (decoded && decoded->kind() == Kind::Array) (void)cli::decodeRequestList(std::string_view(bytes));
        (void)zun::NewMessageBytes(frameAround(bytes));
        const auto json = plist::decodeJson(bytes);
        // A JSON file among them is also read as JSON, against Python's json.
        if (const auto it = expected_->json.find(path); it != expected_->json.end()) {
            EXPECT_EQ(outcome(json), it->second) << "as JSON";
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        if (took.count() > slowest) {
            slowest = static_cast<int>(took.count());
            slowestPath = path;
        }
        ++files;
        const std::string ours = outcome(decoded);
        const bool same = ours == python;
        std::string reason;
        if (const auto it = listed.find(path); it != listed.end()) {
            reason = it->second;
            used.insert(path);
        } else if (!same && decoded && format == plist::Format::Text && python == "fail") {
            reason = kTextForm;
        }
        if (same) {
            EXPECT_TRUE(reason.empty()) << "listed as differing, but agrees: " << reason;
            ++agree;
            continue;
        }
        EXPECT_FALSE(reason.empty()) << "orvik: " << (decoded ? ours.substr(0, 300) : decoded.error().message)
                                     << "\nplistlib: " << python.substr(0, 300);
        ++byReason[reason.empty() ? std::string("(unexplained)") : reason];
    }
    for (const Difference& d : kDifferences) EXPECT_TRUE(used.contains(d.path)) << "no such corpus file: " << d.path;
    std::printf(
        "property-list corpus: %d files, %d agree with plistlib (value or refusal), %d differ; crash/hang 0 "
        "(slowest %d ms, %s)\n",
        files, agree, files - agree, slowest, slowestPath.c_str());
    for (const auto& [reason, count] : byReason) std::printf("  %4d  %s\n", count, reason.c_str());
    EXPECT_GT(files, 800);
}

}  // namespace
}  // namespace orvik::conformance
