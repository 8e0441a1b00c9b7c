#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "main/file_configuration.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace orvik::cli {
namespace {

using orvik::testing::entriesOf;
using orvik::testing::modeOf;
using orvik::testing::ProcessResult;
using orvik::testing::runOrvik;
using orvik::testing::runProcess;
using orvik::testing::TempDir;
const auto& readFile = orvik::testing::contentOf;
const auto& writeFile = orvik::testing::putFile;
using plist::Array;
using plist::Dictionary;
using plist::Value;

constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// The message of a single "-verbose" log line.
std::string logMessage(const std::string& err) {
    static const std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)\n)");
    std::smatch match;
    return std::regex_match(err, match, line) ? match[1].str() : "unmatched: " + err;
}

std::vector<api::Request> requestsOf(const RequestList& list) {
    std::vector<api::Request> requests;
    for (std::size_t k = 0; k < list.size(); ++k) requests.push_back(list[k]);
    return requests;
}

TEST(FileConfiguration, WrittenForm) {
    const std::vector<api::Request> requests = {
        {"a", Dictionary{{"z", Value(true)}, {"b", Value(std::int64_t{-1})}}},
        {"build.version", Dictionary{}},
        {"bare", std::nullopt},
    };
    const Result<std::string> document = encodeRequestList(requests);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(*document, std::string(kHead) +
                             "\t<array>\n"
                             "\t\t<dict>\n"
                             "\t\t\t<key>parameters</key>\n"
                             "\t\t\t<dict>\n"
                             "\t\t\t\t<key>b</key>\n"
                             "\t\t\t\t<integer>-1</integer>\n"
                             "\t\t\t\t<key>z</key>\n"
                             "\t\t\t\t<true/>\n"
                             "\t\t\t</dict>\n"
                             "\t\t\t<key>request</key>\n"
                             "\t\t\t<string>a</string>\n"
                             "\t\t</dict>\n"
                             "\t\t<dict>\n"
                             "\t\t\t<key>request</key>\n"
                             "\t\t\t<string>build.version</string>\n"
                             "\t\t</dict>\n"
                             "\t\t<dict>\n"
                             "\t\t\t<key>request</key>\n"
                             "\t\t\t<string>bare</string>\n"
                             "\t\t</dict>\n"
                             "\t</array>\n"
                             "</plist>");
}

TEST(FileConfiguration, DecodesAnyFormAndShape) {
    const std::string xml = std::string(kHead) +
                            "<array><dict><key>request</key><string>a</string>"
                            "<key>parameters</key><dict><key>k</key><real>1.5</real></dict>"
                            "<key>other</key><string>ignored</string></dict>"
                            "<dict><key>parameters</key><dict/></dict>"
                            "<dict><key>request</key><string>bare</string></dict></array></plist>";
    const std::vector<api::Request> expected = {
        {"a", Dictionary{{"k", Value(1.5)}}}, {"", Dictionary{}}, {"bare", std::nullopt}};
    for (const std::string& bytes : {xml, std::string("(\n{ request = a; parameters = { k = 1.5; }; other = x; },"
                                                      " { parameters = {}; }, { request = bare; })")}) {
        const Result<RequestList> requests = decodeRequestList(bytes);
        ASSERT_TRUE(requests) << requests.error().message;
        ASSERT_EQ(requests->size(), 3u);
        EXPECT_EQ((*requests)[1], expected[1]);
        EXPECT_EQ((*requests)[2], expected[2]);  // no "parameters": none at all
        EXPECT_EQ((*requests)[0].Name, "a");
    }
    const Result<RequestList> empty = decodeRequestList("<plist><array/></plist>");
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_TRUE(empty->empty());

    for (const char* bad :
         {"<plist><dict/></plist>", "(1)", "({ request = (); })", "({ parameters = x; })", "", "bplist00"}) {
        const Result<RequestList> requests = decodeRequestList(bad);
        ASSERT_FALSE(requests) << bad;
        EXPECT_FALSE(requests.error().message.empty()) << bad;
    }
}

// Files written here must read back in python3 plistlib, and files plistlib
// writes (binary and XML) must read back here.
TEST(FileConfiguration, AgreesWithPlistlib) {
    const TempDir dir;
    const std::vector<api::Request> requests = {
        {"eventstore.store",
         Dictionary{{"events", Value(Array{Value(Dictionary{{"at", Value(plist::Date{86400, 0, {}})},
                                                            {"n", Value(std::uint64_t{3})},
                                                            {"r", Value(0.25)},
                                                            {"d", Value(plist::Data{1, 2})},
                                                            {"t", Value("<&> é")}})})}}},
        {"build.version", std::nullopt},
    };
    const Result<std::string> document = encodeRequestList(requests);
    ASSERT_TRUE(document);
    writeFile(dir / "ours.plist", *document);
    const std::string script =
        "import plistlib, sys, datetime\n"
        "d = sys.argv[1]\n"
        "v = plistlib.load(open(d + '/ours.plist', 'rb'))\n"
        "e = v[0]['parameters']['events'][0]\n"
        "assert list(v[0].keys()) == ['parameters', 'request'], v[0].keys()\n"
        "assert v[0]['request'] == 'eventstore.store' and v[1] == {'request': 'build.version'}, v\n"
        "assert e == {'at': datetime.datetime(1970, 1, 2), 'n': 3, 'r': 0.25, 'd': b'\\x01\\x02',\n"
        "             't': '<&> \\u00e9'}, e\n"
        "for fmt, name in ((plistlib.FMT_BINARY, 'b.plist'), (plistlib.FMT_XML, 'x.plist')):\n"
        "    plistlib.dump(v, open(d + '/' + name, 'wb'), fmt=fmt)\n";
    writeFile(dir / "check.py", script);
    const ProcessResult python = runProcess({"python3", dir / "check.py", dir.path()});
    ASSERT_EQ(python.status, 0) << python.err;
    for (const char* name : {"b.plist", "x.plist"}) {
        const Result<RequestList> back = decodeRequestList(readFile(dir / name));
        ASSERT_TRUE(back) << name << ": " << back.error().message;
        EXPECT_EQ(requestsOf(*back), requests) << name;
    }
}

TEST(FileConfigurationRun, WritesToStandardOutputAndFiles) {
    const TempDir dir;
    writeFile(dir / "n.json", "[1, {\"k\": null}]");
    const std::vector<std::string> words = {"build.version", "eventstore.store",
                                            "events=(json:file://" + dir / "n.json" + ")", "n:integer=0x10"};
    std::vector<std::string> args = {"-to-file-configuration", "-"};
    args.insert(args.end(), words.begin(), words.end());
    const ProcessResult out = runOrvik(args);
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.err, "");
    ASSERT_TRUE(out.out.ends_with("</plist>\n")) << out.out;
    EXPECT_NE(out.out.find("<key>events</key>\n\t\t\t\t<array>\n\t\t\t\t\t<real>1</real>\n"
                           "\t\t\t\t\t<dict/>\n"),
              std::string::npos)
        << out.out;
    EXPECT_NE(out.out.find("<key>n</key>\n\t\t\t\t<integer>16</integer>"), std::string::npos) << out.out;

    args[1] = dir / "sub/dir/list.plist";
    args.insert(args.begin(), "-file-configuration");  // the older name, overridden below
    args.insert(args.begin() + 1, dir / "unused");
    const ProcessResult file = runOrvik(args);
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.out, "");
    EXPECT_EQ(readFile(dir / "sub/dir/list.plist") + "\n", out.out);
    EXPECT_EQ(modeOf(dir / "sub/dir"), 0700u);

    // Read back in another form and converted to the written one; request
    // words beside it are ignored, malformed ones too.
    const ProcessResult binary =
        runProcess({"python3", "-c",
                    "import plistlib, sys; sys.stdout.buffer.write(plistlib.dumps(plistlib.load("
                    "open(sys.argv[1], 'rb')), fmt=plistlib.FMT_BINARY))",
                    dir / "sub/dir/list.plist"});
    ASSERT_EQ(binary.status, 0) << binary.err;
    const ProcessResult converted =
        runOrvik({"-from-file-configuration", "-", "-to-file-configuration", "-", "k=v"}, binary.out);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, out.out);

    // With "-as-file-configuration" as well, writing wins and ends the run.
    const ProcessResult both = runOrvik({"-to-file-configuration", "-", "-as-file-configuration", "a"});
    EXPECT_EQ(both.status, 0);
}

// Lists of 15 bytes or fewer fit in a string's own storage: moved into the
// reader, they must be read from where they went, not from where they were.
TEST(FileConfigurationRun, ShortListsFromStandardInput) {
    struct Case {
        std::string input;
        int status;
        std::string requests;  // the written list's body, when it succeeds
    };
    const std::vector<Case> cases = {
        {"({request=a;})", 0, "\t\t<dict>\n\t\t\t<key>request</key>\n\t\t\t<string>a</string>\n\t\t</dict>\n"},
        {"()", 0, ""},
        {"<array/>", 0, ""},
        {"", 1, ""},
        {"bplist00", 1, ""},
        {"(", 1, ""},
    };
    for (const Case& c : cases) {
        const ProcessResult run = runOrvik({"-from-file-configuration", "-", "-to-file-configuration", "-"}, c.input);
        EXPECT_EQ(run.status, c.status) << '"' << c.input << "\": " << run.err;
        if (c.status != 0) continue;
        EXPECT_EQ(run.out, std::string(kHead) +
                               (c.requests.empty() ? "\t<array/>\n" : "\t<array>\n" + c.requests + "\t</array>\n") +
                               "</plist>\n")
            << c.input;
    }
}

// A binary property list of the given objects (object 0 the top), with
// one-byte references: at most 255 objects, which may be referenced any
// number of times.
std::string binaryList(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    for (const std::uint64_t offset : offsets) {
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(offset >> shift));
    }
    std::string trailer(32, '\0');
    trailer[6] = 8;
    trailer[7] = 1;
    for (int k = 0; k < 8; ++k) trailer[15 - k] = static_cast<char>(std::uint64_t{objects.size()} >> (8 * k));
    for (int k = 0; k < 8; ++k) trailer[31 - k] = static_cast<char>(table >> (8 * k));
    return out + trailer;
}

// A marker with its count: in the low nibble, or as a 4-byte integer after it.
std::string marked(char kind, std::size_t count) {
    if (count < 15) return std::string(1, static_cast<char>(kind | static_cast<char>(count)));
    std::string out{static_cast<char>(kind | 0x0F), '\x12'};
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(count >> shift));
    return out;
}

// Writers that share containers by identity store a repeated request, and
// a repeated value inside it, once: a list of a few hundred bytes that stands
// for thousands of values is read as its XML form would be (it was refused,
// "too many values").
TEST(FileConfigurationRun, SharedContainersAreRead) {
    const TempDir dir;
    // Forty references to one request whose parameter holds fifty references
    // to one event.
    writeFile(dir / "shared.plist", binaryList({marked('\xA0', 40) + std::string(40, '\x01'), "\xD2\x02\x03\x04\x05",
                                                marked('\x50', 10) + "parameters", marked('\x50', 7) + "request",
                                                "\xD1\x06\x07", marked('\x50', 1) + "r", marked('\x50', 6) + "events",
                                                marked('\xA0', 50) + std::string(50, '\x08'), "\xD1\x09\x0A",
                                                marked('\x50', 4) + "name", marked('\x50', 1) + "x"}));
    const ProcessResult run =
        runOrvik({"-from-file-configuration", dir / "shared.plist", "-to-file-configuration", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::size_t events = 0;
    for (auto at = run.out.find("<string>x</string>"); at != std::string::npos;
         at = run.out.find("<string>x</string>", at + 1)) {
        ++events;
    }
    EXPECT_EQ(events, 40u * 50u);
}

// Hostile lists of a few MiB: memory stays a small multiple of the input.
// Requests are made one at a time from the decoded list, written alike ones
// share one dictionary, elements of every kind count in the XML nesting
// bound, and a binary dictionary put in order sorts positions, not entries.
// Before, each of these took from 20 to 150 times the input.
TEST(FileConfigurationRun, MemoryInProportionToTheList) {
    const TempDir dir;
    // Under AddressSanitizer the peaks mean nothing and the runs are slow: a
    // smaller input still takes every path.
    constexpr std::size_t kInput =
        orvik::testing::kPeakMemoryMeaningful ? std::size_t{2} << 20 : std::size_t{256} << 10;
    // Two million references to one empty request.
    writeFile(dir / "references.plist", binaryList({marked('\xA0', kInput) + std::string(kInput, '\x01'), "\xD0"}));
    // Sixty references to one request whose name is 2 MiB long (the decoding
    // budget lets that much through).
    const std::size_t named = 60;
    writeFile(dir / "names.plist",
              binaryList({marked('\xA0', named) + std::string(named, '\x01'), "\xD1\x02\x03",
                          marked('\x50', 7) + "request", marked('\x50', kInput) + std::string(kInput, 'n')}));
    // A dictionary of four million references to one key, put in order.
    const std::size_t repeated = 2 * kInput;
    writeFile(dir / "repeated.plist",
              binaryList({marked('\xD0', repeated) + std::string(repeated, '\x01') + std::string(repeated, '\x02'),
                          marked('\x50', 1) + "k", marked('\x50', 1) + "v"}));
    std::string nested = "<plist>";
    while (nested.size() < kInput) nested += "<a>";
    writeFile(dir / "nested.plist", nested);
    std::string empties = "(";
    while (empties.size() < kInput) empties += "{},";
    writeFile(dir / "empties.plist", empties + ")");

    struct Case {
        std::vector<std::string> args;
        int status;
        long capKiB;
    };
    // The program's own peak (measured from a small process), with room for
    // what any run of it takes.
    constexpr long kInputKiB = kInput / 1024, kBaseKiB = 32 * 1024;
    const std::string source = "p=(plist:file://" + dir / "nested.plist" + ")";
    const std::vector<Case> cases = {
        {{"-from-file-configuration", dir / "references.plist"}, 0, kBaseKiB + 6 * kInputKiB},
        {{"-from-file-configuration", dir / "names.plist"}, 0, kBaseKiB + 4 * kInputKiB},
        {{"-from-file-configuration", dir / "nested.plist"}, 1, kBaseKiB + 4 * kInputKiB},
        {{"r", source}, 1, kBaseKiB + 4 * kInputKiB},
        {{"-from-file-configuration", dir / "empties.plist"}, 0, kBaseKiB + 6 * kInputKiB},
        {{"r", "p=(plist:file://" + dir / "repeated.plist" + ")"}, 0, kBaseKiB + 8 * kInputKiB},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-verbose", "-to-file-configuration", "/dev/null"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult run = orvik::testing::runOrvikMeasured(args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
        if (c.status != 0) {
            EXPECT_NE(run.err.find("nesting too deep"), std::string::npos) << run.err;
        }
        if (orvik::testing::kPeakMemoryMeaningful) {
            EXPECT_LT(run.peakKiB, c.capKiB) << c.args.back();
        }
    }
}

// Dense lists of tiny values, read from a file or as a parameter source and
// written again: what each byte more of input costs, measured as the growth
// of the peak between two sizes, so that the program's own constants (its
// base, the writer's first 16 MiB of output held) do not count. Elements are
// kept a byte each where they are few distinct values, and neither a second
// list of the requests nor the readers' stacks double them; keys take their
// entry, their record and a slot each. Before, the first six took 5 to 17
// bytes a byte.
TEST(FileConfigurationRun, MemoryGrowsWithTheInputAtMostThreeTimes) {
    if (!orvik::testing::kPeakMemoryMeaningful) GTEST_SKIP() << "peak memory means nothing under AddressSanitizer";
    const TempDir dir;
    struct Shape {
        std::string name;
        std::function<std::string(std::size_t)> make;  // about `size` bytes
        std::string source;                            // "": a request list; else the source word's
        double slope;
        // Where the written text already passes the 16 MiB the writer holds
        // before it writes, so that the hold is the same at both sizes.
        std::size_t smallMiB = 2;
    };
    const auto repeat = [](std::string_view head, std::string_view piece, std::string_view tail) {
        return [=](std::size_t size) {
            std::string out(head);
            out.reserve(size + tail.size() + piece.size());
            while (out.size() < size) out += piece;
            return out + std::string(tail);
        };
    };
    const auto keys = [](std::string_view head, std::string_view format, std::string_view tail) {
        return [=](std::size_t size) {
            std::string out(head);
            for (std::size_t k = 0; out.size() < size; ++k) out += fmt::format(fmt::runtime(format), k);
            return out + std::string(tail);
        };
    };
    const std::vector<Shape> shapes = {
        {"binary references to {}",
         [](std::size_t size) {
             return binaryList({marked('\xA0', size) + std::string(size, '\x01'), "\xD0"});
         },
         "", 3},
        {"text ({},...)", repeat("(", "{},", "{})"), "", 3, 6},
        {"XML <dict/>...", repeat("<plist><array>", "<dict/>", "</array></plist>"), "", 3, 12},
        {"XML <true/>...", repeat("<plist><array>", "<true/>", "</array></plist>"), "plist", 3, 10},
        {"JSON [1,1,...]", repeat("[", "1,", "1]"), "json", 3},
        {"text (1,1,...)", repeat("(", "1,", "1)"), "plist", 3},
        // Distinct keys: an entry, a key record and a table slot each.
        {"JSON distinct keys", keys("{", "\"k{}\":1,", "\"z\":1}"), "json", 9},
        {"text distinct keys", keys("{", "k{}=1;", "}"), "plist", 14},
    };
    // Each shape's two runs, the shapes side by side.
    struct Measured {
        std::string failure;
        long peak[2] = {0, 0};
        std::size_t bytes[2] = {0, 0};
    };
    const auto measure = [&dir](const Shape& shape, std::size_t index) {
        Measured measured;
        const std::size_t small = shape.smallMiB << 20, large = small + (std::size_t{3} << 20);
        for (int k = 0; k < 2; ++k) {
            const std::string path = dir / fmt::format("shape{}-{}", index, k);
            {
                const std::string input = shape.make(k == 0 ? small : large);
                measured.bytes[k] = input.size();
                writeFile(path, input);
            }
            std::vector<std::string> args{"-verbose", "-to-file-configuration", "/dev/null"};
            if (shape.source.empty()) {
                args.insert(args.end(), {"-from-file-configuration", path});
            } else {
                args.insert(args.end(), {"r", "p=(" + shape.source + ":file://" + path + ")"});
            }
            const ProcessResult run = orvik::testing::runOrvikMeasured(args);
            if (run.status != 0) measured.failure = fmt::format("status {}: {}", run.status, run.err);
            measured.peak[k] = run.peakKiB;
        }
        return measured;
    };
    std::vector<std::future<Measured>> runs;
    for (std::size_t k = 0; k < shapes.size(); ++k)
        runs.push_back(std::async(std::launch::async, measure, shapes[k], k));
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const Measured m = runs[k].get();
        EXPECT_EQ(m.failure, "") << shapes[k].name;
        const double slope =
            static_cast<double>(m.peak[1] - m.peak[0]) * 1024 / static_cast<double>(m.bytes[1] - m.bytes[0]);
        EXPECT_LT(slope, shapes[k].slope)
            << shapes[k].name << ": peaks " << m.peak[0] << " and " << m.peak[1] << " KiB";
    }
}

// Many parameter words, or many requests each with one, cost in proportion
// to the command line: each value and each request's dictionary is a small
// document, and a dictionary of many of them is built without comparing
// every one with every other (20 000 parameters took 98 MB and 5.5 s).
TEST(FileConfigurationRun, ManyWordsInProportion) {
    std::vector<std::string> parameters{"-to-file-configuration", "/dev/null", "r"};
    std::vector<std::string> requests{"-to-file-configuration", "/dev/null"};
    for (int k = 0; k < 20000; ++k) {
        parameters.push_back("k" + std::to_string(k) + "=v");
        requests.push_back("r" + std::to_string(k));
        requests.push_back("k=v");
    }
    for (const auto& args : {parameters, requests}) {
        const ProcessResult run = orvik::testing::runOrvikMeasured(args);
        EXPECT_EQ(run.status, 0) << run.err;
        if (orvik::testing::kPeakMemoryMeaningful) {
            EXPECT_LT(run.peakKiB, 64 * 1024) << args.size() << " words";
        }
    }
}

TEST(FileConfigurationRun, FatalMessages) {
    const TempDir dir;
    writeFile(dir / "scalar.plist", "<plist><string>x</string></plist>");
    writeFile(dir / "file", "");
    writeFile(dir / "entities.plist",
              "<!DOCTYPE plist [<!ENTITY r \"build.version\">]><plist><array><dict><key>request</key>"
              "<string>&r;</string></dict></array></plist>");
    writeFile(dir / "undefined.plist",
              "<plist><array><dict><key>request</key><string>&r;</string></dict></array></plist>");
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the whole message, or its start when it ends in ": "
    };
    const std::vector<Case> cases = {
        {{"-from-file-configuration", dir / "missing.plist", "-to-file-configuration", "-"},
         "open " + dir / "missing.plist" + ": No such file or directory"},
        {{"-from-file-configuration", dir / "scalar.plist", "-to-file-configuration", "-"},
         "request list must be an array, not a string"},
        {{"-as-file-configuration"}, "at least one request is required"},
        {{"-as-file-configuration", "build.version"}, "macOS (darwin) is required: linux"},
        {{"-to-file-configuration", dir / "file/x.plist", "a"}, "file configuration: "},
        {{"-to-file-configuration", "-", "a", "k=(json:file://" + dir / "missing.json)"},
         "invalid arguments: invalid parameter: open " + dir / "missing.json: No such file or directory"},
        {{"-from-file-configuration", dir / "entities.plist", "-to-file-configuration", "-"},
         "XML entity declarations are not supported"},
        {{"-from-file-configuration", dir / "undefined.plist", "-to-file-configuration", "-"}, "undefined entity &r;"},
        {{"-to-file-configuration", "-", "a", "k=(plist:file://" + dir / "entities.plist)"},
         "invalid arguments: invalid parameter: XML entity declarations are not supported"},
        {{"-to-file-configuration", "-", "a", "k=(plist:file://" + dir / "undefined.plist)"},
         "invalid arguments: invalid parameter: undefined entity &r;"},
        // A character XML cannot carry is named, never replaced.
        {{"-to-file-configuration", "-", "a", "k=x\x01"},
         "encoding requests: text holds U+0001 (character 2), which XML 1.0 cannot carry"},
        {{"-to-file-configuration", dir / "out.plist", "a", "k\x02=x"},
         "encoding requests: dictionary key holds U+0002 (character 2), which XML 1.0 cannot carry"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-verbose"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult run = runOrvik(args);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.out, "") << c.message;
        const std::string message = logMessage(run.err);
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(message.starts_with(c.message)) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
        // Without "-verbose" a failing run shows nothing but its status.
        const ProcessResult quiet = runOrvik(c.args);
        EXPECT_EQ(quiet.status, 1) << c.message;
        EXPECT_EQ(quiet.err + quiet.out, "") << c.message;
    }
    EXPECT_EQ(entriesOf(dir.path()),
              (std::vector<std::string>{"entities.plist", "file", "scalar.plist", "undefined.plist"}));
}

}  // namespace
}  // namespace orvik::cli
