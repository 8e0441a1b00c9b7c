// Differential test against Python's plistlib over generated values: random
// trees of every kind, deep and wide, texts from every plane and with the
// characters XML cannot carry. plistlib writes binary and XML and orvik
// reads; orvik writes and plistlib reads. The values must be equal, except
// where the formats or the readers differ on purpose:
// - a text holding a character XML 1.0 cannot carry: orvik's XML writer
//   refuses it (the binary form carries it, and plistlib reads it there);
// - the XML form holds dates in whole seconds and has no 32-bit real and no
//   identifier kind, so the XML values are generated without them;
// - plistlib's binary writer shares reals that are equal as numbers: 0.0
//   and -0.0 in one document become one object, of the sign met first
//   (ours keeps both signs), so zero signs are not compared.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "helpers.h"
#include "plist/utf.h"
#include "support/plist_canon.h"

namespace orvik::plist::test {
namespace {

using orvik::testing::canon;

std::string pythonBinary() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

std::string script() { return std::string(ORVIK_TEST_DATA) + "/../plist/plistlib_differential.py"; }

// The script's output, or "" when it cannot run.
std::string runScript(const std::string& arguments) {
    FILE* pipe = ::popen(fmt::format("{} '{}' {} 2>/dev/null", pythonBinary(), script(), arguments).c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    return ::pclose(pipe) == 0 ? output : std::string();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The canonical text with every -0.0 written as 0.0.
std::string unsignedZeros(std::string text) {
    for (std::size_t at = 0; (at = text.find("r:8000000000000000", at)) != std::string::npos; at += 18) {
        text[at + 2] = '0';
    }
    return text;
}

std::string unhex(std::string_view digits) {
    std::string out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

TEST(PlistlibDifferential, PlistlibWritesOrvikReads) {
    const std::string output = runScript("write 7 400");
    if (output.empty()) GTEST_SKIP() << "python3 with plistlib not available";
    int compared = 0;
    for (const std::string& line : lines(output)) {
        const std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        ASSERT_NE(tab2, std::string::npos);
        const std::string form = line.substr(0, tab1);
        const std::string bytes = unhex(std::string_view(line).substr(tab1 + 1, tab2 - tab1 - 1));
        const std::string expected = line.substr(tab2 + 1);
        SCOPED_TRACE(form + " " + bytes.substr(0, 200));
        Format format = Format::Text;
        const auto decoded = decode(bytes, &format);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(format, form == "binary" ? Format::Binary : Format::Xml);
        EXPECT_EQ(canon(*decoded), expected);
        ++compared;
    }
    EXPECT_EQ(compared, 2 * 403);
}

bool xmlCannotCarry(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = utf::next(text, i);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) return true;
    }
    return false;
}

// Whether a text or key of `value` holds a character XML 1.0 cannot carry.
bool xmlCannotCarry(const Value& value) {
    if (const auto text = value.get<std::string_view>()) return xmlCannotCarry(*text);
    if (const auto array = value.get<Array>()) {
        for (const Value element : *array) {
            if (xmlCannotCarry(element)) return true;
        }
    }
    if (const auto dictionary = value.get<Dictionary>()) {
        for (const Entry entry : *dictionary) {
            if (xmlCannotCarry(entry.key) || xmlCannotCarry(entry.value)) return true;
        }
    }
    return false;
}

// Random values made with a seeded generator; `xml` leaves out what the XML
// form has no place for (see the top of the file).
class Generator {
public:
    Generator(std::uint64_t seed, bool xml) : random_(seed), xml_(xml) {}

    Value value(int depth) {
        const double c = uniform();
        if (depth > 4 || c < 0.6) return scalar();
        const int count = static_cast<int>(below(7));
        if (c < 0.8) {
            std::vector<Value> elements;
            for (int k = 0; k < count; ++k) elements.push_back(value(depth + 1));
            return builder_->array(elements);
        }
        std::vector<Entry> entries;
        for (int k = 0; k < count; ++k) {
            keys_.push_back(text());
            entries.emplace_back(keys_.back(), value(depth + 1));
        }
        return builder_->dictionary(Dictionary(entries));
    }

    Value deep() {
        Value v = builder_->text("core");
        for (int k = 0; k < 300; ++k) {
            v = uniform() < 0.5 ? builder_->array({v}) : builder_->dictionary(Dictionary{{"k", v}});
        }
        return v;
    }

    Value wide() {
        std::vector<Value> elements;
        for (int k = 0; k < 3000; ++k) elements.push_back(scalar());
        return builder_->array(elements);
    }

    // The value made since the last call, as a document of its own.
    Document finish(const Value& root) {
        Document done = builder_->finish(root);
        builder_ = std::make_unique<Builder>();
        keys_.clear();
        return done;
    }

private:
    std::mt19937_64 random_;
    bool xml_;
    std::unique_ptr<Builder> builder_ = std::make_unique<Builder>();
    std::deque<std::string> keys_;

    double uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }
    std::uint64_t below(std::uint64_t n) { return random_() % n; }
    std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + random_() % (high - low + 1); }

    std::string text() {
        std::string out;
        const int count = static_cast<int>(below(13));
        for (int k = 0; k < count; ++k) {
            const double c = uniform();
            char32_t code = 0;
            if (c < 0.35) {
                code = static_cast<char32_t>(between(0x20, 0x7E));
            } else if (c < 0.55) {
                code = static_cast<char32_t>(between(0xA0, 0xD7FF));
            } else if (c < 0.65) {
                code = static_cast<char32_t>(between(0xE000, 0xFFFD));
            } else if (c < 0.85) {
                code = static_cast<char32_t>(between(0x10000, 0x10FFFF));
            } else if (c < 0.97) {
                constexpr char32_t kSpecial[] = {0x9, 0xA, 0xD, 0x85, 0x2028, 0xFEFF, '&', '<', '>'};
                code = kSpecial[below(std::size(kSpecial))];
            } else {
                constexpr char32_t kNotXml[] = {0x0, 0x1, 0x1F, 0xFFFE, 0xFFFF};
                code = kNotXml[below(std::size(kNotXml))];
            }
            utf::append(out, code);
        }
        return out;
    }

    Value scalar() {
        switch (below(xml_ ? 7 : 9)) {
            case 0:
            case 6: return builder_->text(text());
            case 1: {
                const std::uint64_t raw = uniform() < 0.5 ? random_() : between(0, 600) - 300;
                return uniform() < 0.5 ? Value(raw) : Value(static_cast<std::int64_t>(raw));
            }
            case 2: {
                if (uniform() < 0.5) return Value(std::bit_cast<double>(random_()));  // any bits
                constexpr double kEdges[] = {0.0,
                                             -0.0,
                                             0.1,
                                             1e300,
                                             5e-324,
                                             std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity()};
                return Value(kEdges[below(std::size(kEdges))]);
            }
            case 3: return Value(uniform() < 0.5);
            case 4: {
                std::vector<std::uint8_t> bytes(below(41));
                for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random_());
                return builder_->data(Data(bytes));
            }
            case 5: {
                // Years 1 to 9999 in whole seconds; in binary also microseconds
                // between 1900 and 2100, where a double keeps them.
                constexpr std::int64_t kYear1 = -62135596800, kYear1900 = -2208988800;
                if (!xml_ && uniform() < 0.5) {
                    return builder_->date(Date{kYear1900 + static_cast<std::int64_t>(below(200LL * 365 * 86400)),
                                               static_cast<std::int32_t>(below(1000000) * 1000), Zone::utc()});
                }
                return builder_->date(
                    Date{kYear1 + static_cast<std::int64_t>(below(9998LL * 365 * 86400)), 0, Zone::utc()});
            }
            case 7: return Value(std::bit_cast<float>(static_cast<std::uint32_t>(random_())));
            default: return Value(Uid{random_()});
        }
    }
};

// The binary writer finds the scalars it has written along a list for the
// first few and through a hash table past them: the bytes, sharing of equal
// texts, numbers and data included, are plistlib's on either side of that
// bound and across it, from a fresh writer and from one kept between values.
TEST(PlistlibDifferential, SharingIsPlistlibsAroundTheListBound) {
    constexpr std::size_t kFrom = 2, kTo = 2 * 16 + 2;
    const std::string output = runScript(fmt::format("shapes {} {}", kFrom, kTo));
    if (output.empty()) GTEST_SKIP() << "python3 with plistlib not available";
    std::map<std::string, std::string> theirs;
    for (const std::string& line : lines(output)) {
        const std::size_t tab = line.find('\t');
        theirs[line.substr(0, tab)] = line.substr(tab + 1);
    }
    BinaryEncoder kept;
    std::string out;
    for (std::size_t n = kFrom; n <= kTo; ++n) {
        Builder b;
        std::vector<Value> texts, twice, mixed, data;
        std::vector<StoredEntry> keyed;
        std::vector<Entry> keys;
        for (std::size_t k = 0; k < n; ++k) texts.push_back(b.text("t" + std::to_string(k)));
        twice = texts;
        twice.insert(twice.end(), texts.begin(), texts.end());
        for (std::size_t k = 0; k < n; ++k) mixed.push_back(U(k));
        for (std::size_t k = 0; k < n; ++k) mixed.push_back(b.text(std::to_string(k)));
        for (std::size_t k = 0; k < n; ++k) mixed.push_back(U(k));
        const auto key = [](std::size_t k) { return fmt::format("k{:02d}", k); };
        std::vector<std::string> names;
        for (std::size_t k = 0; k < n; ++k) names.push_back(key(k));
        for (std::size_t k = 0; k < n; ++k) keys.push_back({names[k], b.text(key(k * 7 % n))});
        for (int round = 0; round < 2; ++round) {
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint8_t byte = static_cast<std::uint8_t>(k);
                data.push_back(b.data(Data(&byte, 1)));
            }
        }
        const Document shapes[] = {
            b.finish(b.array(twice)),
            Builder().finish(Array(mixed)),
            Builder().finish(Dictionary(keys)),
            Builder().finish(Array{Dictionary{{"a", Array(texts)}}, Array(texts), "a"}),
            Builder().finish(Array(data)),
        };
        const char* names_[] = {"texts", "mixed", "keys", "nested", "data"};
        for (std::size_t s = 0; s < std::size(shapes); ++s) {
            const std::string name = fmt::format("{} {}", names_[s], n);
            SCOPED_TRACE(name);
            ASSERT_TRUE(theirs.contains(name));
            auto fresh = encodeBinary(shapes[s]);
            ASSERT_TRUE(fresh) << fresh.error().message;
            EXPECT_EQ(orvik::testing::hex(*fresh), theirs[name]);
            ASSERT_TRUE(kept.encode(shapes[s], out));
            EXPECT_EQ(out, *fresh);
        }
    }
}

TEST(PlistlibDifferential, OrvikWritesPlistlibReads) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / fmt::format("orvik-differential-{}.txt", ::getpid());
    std::ofstream out(file);
    int written = 0, refused = 0;
    for (const bool xml : {false, true}) {
        Generator generator(xml ? 11 : 13, xml);
        std::vector<Document> values;
        for (int k = 0; k < 400; ++k) values.push_back(generator.finish(generator.value(0)));
        values.push_back(generator.finish(generator.deep()));
        values.push_back(generator.finish(generator.wide()));
        for (const Document& value : values) {
            const auto bytes = xml ? encodeXml(value) : encodeBinary(value);
            if (xml && xmlCannotCarry(value)) {
                ASSERT_FALSE(bytes);
                EXPECT_NE(bytes.error().message.find("XML 1.0 cannot carry"), std::string::npos)
                    << bytes.error().message;
                ++refused;
                continue;
            }
            ASSERT_TRUE(bytes) << bytes.error().message;
            // orvik reads its own bytes back as they were, and plistlib reads
            // the same value from them.
            const auto back = decode(*bytes);
            ASSERT_TRUE(back) << back.error().message;
            const std::string got = unsignedZeros(canon(*back)), want = unsignedZeros(canon(value));
            if (got != want) {
                std::size_t at = 0;
                while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
                const std::size_t from = at < 60 ? 0 : at - 60;
                ADD_FAILURE() << (xml ? "xml" : "binary") << " round trip differs at " << at << ": read "
                              << got.substr(from, 120) << "\nwritten " << want.substr(from, 120);
            }
            out << (xml ? "xml" : "binary") << '\t' << orvik::testing::hex(*bytes) << '\t' << canon(*back) << '\n';
            ++written;
        }
    }
    out.close();
    const std::string output = runScript("read '" + file.string() + "'");
    std::filesystem::remove(file);
    if (output.empty()) GTEST_SKIP() << "python3 with plistlib not available";
    int agreed = 0;
    for (const std::string& line : lines(output)) {
        if (line == "ok") {
            ++agreed;
        } else {
            ADD_FAILURE() << "plistlib reads another value: " << line.substr(0, 400);
        }
    }
    EXPECT_EQ(agreed, written);
    EXPECT_GT(refused, 10);
    std::printf(
        "orvik wrote %d documents that plistlib read as the same values; %d XML refusals of characters XML "
        "cannot carry\n",
        written, refused);
}

}  // namespace
}  // namespace orvik::plist::test
