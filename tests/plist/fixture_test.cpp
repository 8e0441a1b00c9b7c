// Checks the binary and XML codecs against files written by an independent
// implementation (Python's plistlib, tests/data/plist/make_fixtures.py), and
// has plistlib read what our encoders write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

#include "helpers.h"

namespace orvik::plist::test {
namespace {

// Holds the plist codecs to plistlib by running one table of named documents through three
// comparisons: our readers on its files, our binary writer against its bytes, and its reader on
// our output. cases() supplies the table, and a case's name doubles as the stem of its .bin and
// .xml fixture. Two name sets mark the exceptions to those comparisons. Further tests pin down
// what the fixtures cannot show, namely separately written booleans and the sign of zero. The last
// two tests run Python scripts and are skipped where python3 cannot import plistlib.
struct Case {
    const char* name;
    Document value;
};

// Fifteen is the smallest count that does not fit a binary marker's low four bits, since 0xF there
// announces a separate length integer. The text, the array and the inner dictionary each have 15
// items, so the three kinds take that path.
Document count15() {
    Builder b;
    std::vector<Value> numbers;
    std::vector<std::string> keys;
    for (std::uint64_t k = 0; k < 15; ++k) {
        numbers.push_back(U(k));
        char key[8];
        std::snprintf(key, sizeof key, "k%02u", static_cast<unsigned>(k));
        keys.push_back(key);
    }
    std::vector<Entry> keyed;
    // Entries are built in a second loop, once the key list has stopped growing, so no
    // reallocation can move a string after an entry was made from it.
    for (std::uint64_t k = 0; k < 15; ++k) keyed.push_back({keys[k], U(k)});
    return b.finish(b.dictionary({{"s", "abcdefghijklmno"}, {"a", b.array(numbers)}, {"d", b.dictionary(keyed)}}));
}

// 300 distinct integers and the array make 301 objects, more than a one-byte reference can number,
// so references take two bytes.
Document refs2() {
    std::vector<Value> a;
    for (std::uint64_t k = 0; k < 300; ++k) a.push_back(U(k));
    return Document(Array(a));
}

// Pushes offsets past 255 while 21 objects still fit one-byte references. A 23-character text
// takes 26 bytes with its marker and length, so twenty take 520 and the later ones start beyond
// one byte's reach. The numeric prefix keeps the texts distinct, so none can be shared.
Document offsets2() {
    std::vector<std::string> texts;
    for (int k = 0; k < 20; ++k) {
        char head[12];
        std::snprintf(head, sizeof head, "%03d", k);
        texts.push_back(std::string(head) + std::string(20, 'y'));
    }
    std::vector<Value> a(texts.begin(), texts.end());
    return Document(Array(a));
}

// The same values as CASES in make_fixtures.py.
const std::vector<Case>& cases() {
    // Built on the first call and kept for the whole run, so the tests can iterate over it by
    // reference.
    static const std::vector<Case> all = {
        {"text_ascii", "hello, world"},
        {"text_utf16", "gr\u00fc\u00dfe \u20ac \U0001F600"},
        {"text_long", std::string(40, 'x')},
        {"integers",
         Array{U(0), U(1), U(255), U(256), U(65535), U(65536), U(0xFFFFFFFF), U(0x100000000), U(0x7FFFFFFFFFFFFFFF),
               U(0x8000000000000000), U(0xFFFFFFFFFFFFFFFF), I(-1), I(-256), I(INT64_MIN)}},
        {"reals", Array{0.0, 1.5, -2.25, 1e100, 3.141592653589793, 5e-324}},
        {"zeros", Array{-0.0, 0.0, 1.0, 0.0}},
        {"date", utcDate(1709969400)},
        {"date_old", utcDate(-2147483648LL)},
        {"data", Data{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {"empty_dict", Dictionary{}},
        {"empty_array", Array{}},
        {"key_order", Dictionary{{"b", U(1)}, {"a", U(2)}, {"B", U(3)}, {"\u00e9", U(4)}, {"aa", U(5)}}},
        {"shared", Dictionary{{"b", "x"},
                              {"a", "x"},
                              {"c", Array{"x", U(7), U(7), 2.5, 2.5, Data{1}, Data{1}, Dictionary{{"x", "y"}},
                                          Dictionary{{"x", "y"}}}}}},
        {"count15", count15()},
        {"refs2", refs2()},
        {"offsets2", offsets2()},
        {"booleans", Array{true, false, true, Dictionary{{"t", true}, {"f", false}}}},
        {"uids", Array{Uid{5}, Uid{300}, Uid{70000}, Uid{std::uint64_t{1} << 40}}},
        {"message", Dictionary{{"contents", Dictionary{{"request", "build.version"}}}, {"id", U(1)}, {"reply", false}}},
    };
    return all;
}

// plistlib shares equal booleans; our writer writes each one (see below).
// plistlib shares -0 and 0 as equal numbers, so one of them takes the other's
// sign; ours keeps both.
const std::set<std::string> kBinaryDiffers = {"booleans", "zeros"};
// Names listed here have no .xml fixture read, and no .xml is written for plistlib to check.
const std::set<std::string> kNoXml = {"uids"};

TEST(PlistFixtures, BinaryBothWays) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string theirs = readFixture(std::string(c.name) + ".bin");
        auto decoded = decodeBinary(theirs);
        // An ASSERT leaves the whole test, so a document that fails to decode also ends the loop
        // for the cases after it.
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, c.value);
        auto ours = encodeBinary(c.value);
        ASSERT_TRUE(ours) << ours.error().message;
        if (kBinaryDiffers.count(c.name)) {
            // Requiring a difference keeps the exception list honest: if the two writers come to
            // agree on a case, this fails until its name is removed.
            EXPECT_NE(*ours, theirs);
        } else {
            EXPECT_EQ(*ours, theirs);
        }
        auto back = decodeBinary(*ours);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.value);
    }
}

TEST(PlistFixtures, BooleansAreWrittenAtEachOccurrence) {
    // [true, false, true, {f: false, t: true}]: eight objects, none shared
    // but the key texts.
    auto ours = encodeBinary(Array{true, false, true, Dictionary{{"t", true}, {"f", false}}});
    ASSERT_TRUE(ours);
    // The explicit length is needed because the literal contains NUL bytes, where a plain C string
    // would end. Offsets follow from the sizes: the header takes 8 bytes, so the array is at 0x08;
    // its 5 bytes put the next object at 0x0D, and the offset table lands at 0x1B, the trailer's
    // last number.
    const std::string expected(
        "bplist00"
        "\xA4\x01\x02\x03\x04"                  // 0: array of 1..4
        "\x09\x08\x09"                          // 1-3
        "\xD2\x05\x06\x07\x08"                  // 4: dict, keys 5 6, values 7 8
        "\x51\x66\x51\x74\x08\x09"              // 5 "f", 6 "t", 7 false, 8 true
        "\x08\x0D\x0E\x0F\x10\x15\x17\x19\x1A"  // offsets
        "\x00\x00\x00\x00\x00\x00\x01\x01"
        "\x00\x00\x00\x00\x00\x00\x00\x09"
        "\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x1B",
        8 + 5 + 3 + 5 + 6 + 9 + 32);
    EXPECT_EQ(*ours, expected);
}

// Equal reals are written once, but -0 and 0 are not equal values: each
// keeps its sign through a binary encoding (a frame to the daemon).
TEST(PlistFixtures, ZeroSignsSurviveTheBinaryForm) {
    // Both orders of the signs appear, because a writer that merged the zeros would give later
    // ones the sign of the first: 0.0, -0.0 would come back as two positive zeros.
    for (const Array& zeros : {Array{0.0, -0.0, -0.0, 0.0}, Array{-0.0, 0.0}, Array{-0.0f, 0.0f, -0.0f}}) {
        auto ours = encodeBinary(zeros);
        ASSERT_TRUE(ours);
        auto back = decodeBinary(*ours);
        ASSERT_TRUE(back);
        const Array read = *back->get<Array>();
        ASSERT_EQ(read.size(), zeros.size());
        for (std::size_t k = 0; k < zeros.size(); ++k) {
            // signbit is used because -0.0 == 0.0 is true for floating-point numbers. The kind is
            // looked up separately for the written and the read value, so the check does not need
            // both to have the same width.
            const bool wrote = zeros[k].kind() == Kind::Real ? std::signbit(*zeros[k].get<double>())
                                                             : std::signbit(*zeros[k].get<float>());
            const bool got = read[k].kind() == Kind::Real ? std::signbit(*read[k].get<double>())
                                                          : std::signbit(*read[k].get<float>());
            EXPECT_EQ(got, wrote) << k;
        }
    }
}

TEST(PlistFixtures, XmlFromPlistlib) {
    for (const Case& c : cases()) {
        if (kNoXml.count(c.name)) continue;
        SCOPED_TRACE(c.name);
        const std::string theirs = readFixture(std::string(c.name) + ".xml");
        auto decoded = decodeXml(theirs);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, c.value);
        // Starts as the wrong answer, so the check below passes only if decode() really sets it.
        Format format = Format::Binary;
        auto detected = decode(theirs, &format);
        ASSERT_TRUE(detected);
        EXPECT_EQ(format, Format::Xml);
        auto back = decodeXml(*encodeXml(c.value));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.value);
    }
}

// Writes our binary and XML forms of every case and has plistlib check them.
TEST(PlistFixtures, PlistlibReadsOurOutput) {
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("orvik-plist-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const Case& c : cases()) {
        auto binary = encodeBinary(c.value);
        ASSERT_TRUE(binary);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Python opens it.
        std::ofstream(dir / (std::string(c.name) + ".bin"), std::ios::binary) << *binary;
        if (kNoXml.count(c.name)) continue;
        auto xml = encodeXml(c.value);
        ASSERT_TRUE(xml);
        std::ofstream(dir / (std::string(c.name) + ".xml"), std::ios::binary) << *xml;
    }
    const std::string command = "python3 " + fixturePath("make_fixtures.py") + " --check " + dir.string();
    const int status = std::system(command.c_str());
    // Removed before the status is checked, so a mismatch found by plistlib leaves no files
    // behind.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(status, 0);
}

// Random documents in freely laid-out XML (comments, CDATA, references,
// CR LF, attributes), each beside plistlib's reading of it: both readings
// must be the same values.
TEST(PlistFixtures, XmlReaderAgreesWithPlistlibOnVariedLayouts) {
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const auto dir = std::filesystem::temp_directory_path() / ("orvik-varied-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    constexpr int kDocuments = 300;
    const std::string command =
        "python3 " + fixturePath("varied_xml.py") + " " + dir.string() + " " + std::to_string(kDocuments) + " 1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // A file that cannot be opened reads as an empty string here, without a failure of its own.
    auto read = [&](const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (int n = 0; n < kDocuments; ++n) {
        const std::string xml = read(std::to_string(n) + ".xml");
        SCOPED_TRACE(xml);
        auto ours = decodeXml(xml);
        ASSERT_TRUE(ours) << ours.error().message;
        // The reference reading comes through our binary decoder, which BinaryBothWays checks
        // against fixtures, so this comparison bears on the XML reader.
        auto theirs = decodeBinary(read(std::to_string(n) + ".bin"));
        ASSERT_TRUE(theirs) << theirs.error().message;
        // Compared in one form: plistlib's integers carry no sign of their own.
        EXPECT_EQ(*encodeBinary(*ours), *encodeBinary(*theirs)) << literal(*ours) << "\n" << literal(*theirs);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvik::plist::test
