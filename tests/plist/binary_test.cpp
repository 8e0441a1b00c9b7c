// Binary form: the writer's exact choices, the reader's typing rules and its
// handling of damaged input.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>

#include "helpers.h"
#include "plist/scalar_hash.h"

namespace orvik::plist::test {
namespace {

std::uint64_t big(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < width; ++k) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + k]);
    return v;
}

struct Trailer {
    unsigned offsetWidth, refWidth;
    std::uint64_t count, top, table;
};

Trailer trailerOf(std::string_view doc) {
    const std::size_t t = doc.size() - 32;
    return {static_cast<std::uint8_t>(doc[t + 6]), static_cast<std::uint8_t>(doc[t + 7]), big(doc, t + 8, 8),
            big(doc, t + 16, 8), big(doc, t + 24, 8)};
}

// The bytes of the only object of a one-object document.
std::string objectBytes(const Value& value) {
    auto doc = encodeBinary(value);
    EXPECT_TRUE(doc);
    if (!doc) return {};
    return doc->substr(8, trailerOf(*doc).table - 8);
}

// Builds a document from raw objects; references and offsets use the given
// widths. The trailer can be overridden afterwards by the caller.
std::string assemble(const std::vector<std::string>& objects, unsigned refWidth = 1, std::uint64_t top = 0) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    const std::uint64_t table = out.size();
    const unsigned offsetWidth = table <= 0xFF ? 1 : table <= 0xFFFF ? 2 : 4;
    auto put = [&](std::uint64_t v, unsigned width) {
        for (int s = static_cast<int>(width - 1) * 8; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
    };
    for (auto o : offsets) put(o, offsetWidth);
    out.append(6, '\0');
    out.push_back(static_cast<char>(offsetWidth));
    out.push_back(static_cast<char>(refWidth));
    put(objects.size(), 8);
    put(top, 8);
    put(table, 8);
    return out;
}

std::string hex(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

TEST(PlistBinaryWriter, ScalarObjects) {
    const std::string fifteen(15, 'z');
    const struct {
        const char* what;
        Document value;
        std::string bytes;
    } table[] = {
        {"0", U(0), hex({0x10, 0})},
        {"255", U(255), hex({0x10, 0xFF})},
        {"256", U(256), hex({0x11, 1, 0})},
        {"65536", U(65536), hex({0x12, 0, 1, 0, 0})},
        {"2^32-1", U(0xFFFFFFFF), hex({0x12, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"2^32", U(0x100000000), hex({0x13, 0, 0, 0, 1, 0, 0, 0, 0})},
        {"signed 5", I(5), hex({0x10, 5})},
        {"-1", I(-1), hex({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"2^63", U(0x8000000000000000), hex({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0})},
        {"float32", Value(1.5f), hex({0x22, 0x3F, 0xC0, 0, 0})},
        {"float64", Value(1.5), hex({0x23, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0})},
        {"true", Value(true), hex({0x09})},
        {"false", Value(false), hex({0x08})},
        {"date 2001-01-01T00:00:01Z", utcDate(978307201), hex({0x33, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
        {"ascii", Value("ab"), hex({0x52, 'a', 'b'})},
        {"utf16", Value("a\u00e9"), hex({0x62, 0, 'a', 0, 0xE9})},
        {"utf16 pair", Value("\U0001F600"), hex({0x62, 0xD8, 0x3D, 0xDE, 0x00})},
        {"15 characters", Value(fifteen), hex({0x5F, 0x10, 15}) + fifteen},
        {"data", Value(Data{1, 2}), hex({0x42, 1, 2})},
        {"uid 300", Value(Uid{300}), hex({0x81, 1, 0x2C})},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(objectBytes(row.value), row.bytes);
    }
}

TEST(PlistBinaryWriter, NotANumberIsNeverShared) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto doc = encodeBinary(Value(Array{nan, nan, Value(std::nanf("")), Value(std::nanf(""))}));
    ASSERT_TRUE(doc);
    EXPECT_EQ(trailerOf(*doc).count, 5u);
}

TEST(PlistBinaryWriter, ReferenceAndOffsetWidths) {
    // n distinct integers in an array: n + 1 objects.
    const struct {
        std::uint64_t elements;
        unsigned refWidth;
    } table[] = {{254, 1}, {255, 2}, {65534, 2}, {65535, 4}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.elements);
        std::vector<Value> array;
        for (std::uint64_t k = 0; k < row.elements; ++k) array.push_back(U(k));
        auto doc = encodeBinary(Array(array));
        ASSERT_TRUE(doc);
        const Trailer t = trailerOf(*doc);
        EXPECT_EQ(t.refWidth, row.refWidth);
        EXPECT_EQ(t.count, row.elements + 1);
        EXPECT_EQ(t.top, 0u);
        const unsigned offsetWidth = t.table <= 0xFF ? 1 : t.table <= 0xFFFF ? 2 : 4;
        EXPECT_EQ(t.offsetWidth, offsetWidth);
        EXPECT_EQ(doc->size(), t.table + t.count * t.offsetWidth + 32);
    }
    const std::vector<std::uint8_t> bytes(70000, 7);
    auto doc = encodeBinary(Value(Data(bytes)));
    ASSERT_TRUE(doc);
    EXPECT_EQ(trailerOf(*doc).offsetWidth, 4u);
    EXPECT_EQ(doc->substr(8, 6), hex({0x4F, 0x12, 0, 1, 0x11, 0x70}));
}

// Room asked for in front (a frame header) leaves the property list as it
// would be alone: its offsets count from its own start, also where their
// width would change if they counted the room.
TEST(PlistBinaryWriter, RoomInFrontChangesNothingBehindIt) {
    std::vector<Value> numbers;
    for (std::uint64_t k = 0; k < 60; ++k) numbers.push_back(U(k));  // offset table just below 0xFF
    const std::vector<std::uint8_t> bytes(0xFFF0, 7);                // just below 0xFFFF
    const Document table[] = {Value("one text"), Value(Array(numbers)), Value(Data(bytes)),
                              Value(Dictionary{{"contents", Array{"a", U(1)}}, {"id", I(3)}})};
    for (const Document& value : table) {
        const std::string alone = encodeBinary(value).value();
        for (const std::size_t room : {std::size_t{1}, std::size_t{17}, std::size_t{300}}) {
            SCOPED_TRACE(literal(value).substr(0, 40) + " room " + std::to_string(room));
            EXPECT_EQ(encodeBinary(value, room).value(), std::string(room, '\0') + alone);
        }
    }
    EXPECT_EQ(trailerOf(encodeBinary(Value(Array(numbers))).value()).offsetWidth, 1u);
    EXPECT_EQ(trailerOf(encodeBinary(Value(Data(bytes))).value()).offsetWidth, 2u);
    EXPECT_FALSE(encodeBinary(Value(), 17));
}

TEST(PlistBinaryWriter, NoValueIsLeftOut) {
    auto withNone = encodeBinary(Value(Dictionary{{"a", None{}}, {"b", U(1)}, {"c", Array{None{}, U(2)}}}));
    auto without = encodeBinary(Value(Dictionary{{"b", U(1)}, {"c", Array{U(2)}}}));
    ASSERT_TRUE(withNone && without);
    EXPECT_EQ(*withNone, *without);
    EXPECT_FALSE(encodeBinary(Value()));
}

// A writer kept from one value to the next (a connection's frames) writes
// what a fresh one writes whatever came before it: values of every kind,
// one large enough that its tables are let go after it, and values that
// fail halfway, whose failures read the same too.
TEST(PlistBinaryWriter, AKeptEncoderWritesWhatAFreshOneWrites) {
    std::vector<std::string> texts;
    for (int k = 0; k < 20000; ++k) texts.push_back("text " + std::to_string(k % 15000));
    const std::vector<Value> many(texts.begin(), texts.end());
    const Document large = Document(Array(many));
    const Document tooDeep = nestedArrays(kMaxDepth + 1);
    const Document values[] = {
        Dictionary{{"contents", Dictionary{{"request", "build.version"}}}, {"id", U(1)}, {"reply", false}},
        Array{"gr\u00fc\u00dfe", "gr\u00fc\u00dfe", U(7), I(-7), U(7), 2.5, 2.5, -0.0, 0.0, Data{1, 2}, Data{1, 2},
              utcDate(0), Uid{3}, true, true},
        Document(),
        large,
        Dictionary{{"a", "x"}, {"b", "x"}, {"c", Array{}}},
        tooDeep,
        Array{"x", Dictionary{}},
    };
    BinaryEncoder encoder;
    std::string out = "what the buffer held before";
    for (int round = 0; round < 2; ++round) {
        for (std::size_t at = 0; at < std::size(values); ++at) {
            for (const std::size_t room : {std::size_t{0}, std::size_t{17}}) {
                SCOPED_TRACE(::testing::Message() << "value " << at << ", room " << room);
                const auto fresh = encodeBinary(values[at], room);
                const auto kept = encoder.encode(values[at], out, room);
                ASSERT_EQ(kept.has_value(), fresh.has_value());
                if (fresh) {
                    EXPECT_EQ(out, *fresh);
                } else {
                    EXPECT_EQ(kept.error().message, fresh.error().message);
                }
            }
        }
    }
}

TEST(PlistBinaryReader, IntegerAndRealTyping) {
    const struct {
        const char* what;
        std::string object;
        Document expected;
    } table[] = {
        {"1 byte", hex({0x10, 0xFF}), U(255)},
        {"4 bytes with top bit", hex({0x12, 0xFF, 0xFF, 0xFF, 0xFF}), U(0xFFFFFFFF)},
        {"8 bytes -1", hex({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), I(-1)},
        {"8 bytes positive", hex({0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), U(0x7FFFFFFFFFFFFFFF)},
        {"16 bytes negative",
         hex({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}),
         I(-2)},
        {"16 bytes unsigned", hex({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         U(0xFFFFFFFFFFFFFFFF)},
        {"16 bytes, high half neither", hex({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9}), U(9)},
        {"4-byte real", hex({0x22, 0x3F, 0xC0, 0, 0}), Value(1.5f)},
        {"8-byte real", hex({0x23, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}), Value(1.5)},
        {"uid", hex({0x80, 7}), Value(Uid{7})},
        {"utf-8 text (0x7n)", hex({0x72, 0xC3, 0xA9}), Value("\u00e9")},
        {"utf-8 in an ascii text (0x5n)", hex({0x52, 0xC3, 0xA9}), Value("\u00e9")},
        {"lone surrogate in utf-16 (0x6n)", hex({0x62, 0xD8, 0x00, 0, 'a'}), Value("\uFFFDa")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        expectDecoded(decodeBinary(assemble({row.object})), row.expected);
    }
}

TEST(PlistBinaryReader, SetsReadAsArraysAndDatesAsUtc) {
    auto set = decodeBinary(assemble({hex({0xC2, 1, 1}), hex({0x51, 'q'})}));
    ASSERT_TRUE(set);
    EXPECT_EQ(*set, Value(Array{"q", "q"}));
    auto date = decodeBinary(assemble({hex({0x33, 0xBF, 0xE0, 0, 0, 0, 0, 0, 0})}));  // -0.5 s
    ASSERT_TRUE(date);
    EXPECT_EQ(*date, Value(Date{978307199, 500000000, Zone::utc()}));
}

TEST(PlistBinaryReader, DamagedInputFailsClearly) {
    std::string badOffset = assemble({hex({0xA1, 1}), hex({0x10, 1})});
    badOffset[badOffset.size() - 32 - 1] = static_cast<char>(0xF0);  // second offset past the table
    std::string lowOffset = assemble({hex({0x10, 1})});
    lowOffset[lowOffset.size() - 33] = 3;  // inside the header
    std::string zeroWidth = assemble({hex({0x10, 1})});
    zeroWidth[zeroWidth.size() - 26] = 0;
    std::string wideRef = assemble({hex({0x10, 1})});
    wideRef[wideRef.size() - 25] = 9;
    // 64 arrays, each referring twice to the next: 2^64 values if expanded.
    std::vector<std::string> doubling;
    for (int k = 0; k < 64; ++k) doubling.push_back(hex({0xA2, k + 1, k + 1}));
    doubling.push_back(hex({0x51, 'x'}));

    const struct {
        const char* what;
        std::string bytes;
        const char* error;
    } table[] = {
        {"empty", "", "too short"},
        {"magic only", "bplist00", "too short"},
        {"self reference", assemble({hex({0xA1, 0})}), "reference cycle"},
        {"indirect cycle", assemble({hex({0xA1, 1}), hex({0xD1, 2, 0}), hex({0x51, 'k'})}), "reference cycle"},
        {"reference past the objects", assemble({hex({0xA1, 5})}), "reference 5 out of range"},
        {"offset past the table", badOffset, "object 1 out of range"},
        {"offset inside the header", lowOffset, "object 0 out of range"},
        {"no objects", assemble({}), "invalid binary property list trailer"},
        {"top past the objects", assemble({hex({0x10, 1})}, 1, 1), "invalid binary property list trailer"},
        {"offset width 0", zeroWidth, "invalid binary property list trailer"},
        {"reference width 9", wideRef, "invalid binary property list trailer"},
        {"huge array count", assemble({hex({0xAF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0})}), "truncated container"},
        {"huge text count", assemble({hex({0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}),
         "truncated object"},
        {"huge utf16 count", assemble({hex({0x6F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}),
         "truncated object"},
        {"count not an integer", assemble({hex({0x5F, 0x23, 0, 0, 0, 0, 0, 0, 0, 0})}), "invalid object count"},
        {"truncated integer", assemble({hex({0x13, 1, 2})}), "truncated integer"},
        {"truncated real", assemble({hex({0x23, 1})}), "truncated real"},
        {"truncated date", assemble({hex({0x33, 1})}), "truncated date"},
        {"key not a text", assemble({hex({0xD1, 1, 1}), hex({0x10, 5})}), "dictionary key is not a text"},
        {"null object", assemble({hex({0x00})}), "unsupported object type 0x00"},
        {"fill object", assemble({hex({0x0F})}), "unsupported object type 0x0f"},
        {"ascii text not utf-8", assemble({hex({0x52, 'a', 0xFF})}), "text is not UTF-8"},
        {"utf-8 text not utf-8", assemble({hex({0x73, 0xED, 0xA0, 0x80})}), "text is not UTF-8"},
        {"key not utf-8", assemble({hex({0xD1, 1, 2}), hex({0x51, 0xC3}), hex({0x09})}), "text is not UTF-8"},
        {"unknown marker", assemble({hex({0xF0})}), "unsupported object type 0xf0"},
        {"date out of range", assemble({hex({0x33, 0x7F, 0xF0, 0, 0, 0, 0, 0, 0})}), "date out of range"},
        {"shared-reference blow-up", assemble(doubling), "too many values"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        auto value = decodeBinary(row.bytes);
        ASSERT_FALSE(value);
        EXPECT_NE(value.error().message.find(row.error), std::string::npos) << value.error().message;
    }
}

// Shared references let a small document name a huge tree. One value per
// input byte and a million more are allowed: many references to one small
// dictionary (as writers that share containers by identity write them) are
// read, while references that each repeat a larger array fail early.
TEST(PlistBinaryReader, ValuesBoundedByTheInputSize) {
    const int references = 30000;
    auto document = [&](const std::string& shared) {
        std::string top = hex({0xAF, 0x11, references >> 8, references & 0xFF});
        top.append(references, '\x01');
        return assemble({top, shared, hex({0x51, 'x'})});
    };
    auto texts = decodeBinary(document(hex({0x51, 'y'})));
    ASSERT_TRUE(texts) << texts.error().message;
    EXPECT_EQ(texts->get<Array>()->size(), std::size_t{references});
    auto dictionaries = decodeBinary(document(hex({0xD1, 2, 2})));
    ASSERT_TRUE(dictionaries) << dictionaries.error().message;
    EXPECT_EQ(dictionaries->get<Array>()->size(), std::size_t{references});
    std::string repeated = hex({0xAF, 0x10, 40});
    repeated.append(40, '\x02');
    auto arrays = decodeBinary(document(repeated));
    ASSERT_FALSE(arrays);
    EXPECT_EQ(arrays.error().message, "too many values");
}

// The reader's walk is kept from one document to the next on a thread: one
// that failed halfway (a cycle, too deep) or was large leaves nothing behind
// that changes how the next one reads.
TEST(PlistBinaryReader, EachDocumentIsReadAfreshAfterAnother) {
    const std::string sound = assemble({hex({0xA2, 1, 2}), hex({0xA1, 2}), hex({0x51, 'x'})});
    const std::string cycle = assemble({hex({0xA1, 1}), hex({0xD1, 2, 0}), hex({0x51, 'k'})});
    const std::string deep = *encodeBinary(nestedArrays(kMaxDepth));
    std::vector<std::string> levels;
    for (int k = 1; k <= kMaxDepth + 1; ++k) levels.push_back(hex({0xA1, k >> 8, k & 0xFF}));
    levels.push_back(hex({0x51, 'x'}));
    const std::string tooDeep = assemble(levels, 2);
    const std::string large = *encodeBinary(nestedArrays(5000));
    const Document expected = Document(Array{Array{"x"}, "x"});
    for (int round = 0; round < 3; ++round) {
        auto first = decodeBinary(sound);
        ASSERT_TRUE(first) << first.error().message;
        EXPECT_EQ(*first, expected);
        auto failed = decodeBinary(cycle);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, "reference cycle");
        auto again = decodeBinary(sound);
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(*again, expected);
        EXPECT_TRUE(decodeBinary(deep));
        auto deeper = decodeBinary(tooDeep);
        ASSERT_FALSE(deeper);
        EXPECT_EQ(deeper.error().message, "nesting too deep");
        EXPECT_EQ(*decodeBinary(sound), expected);
        EXPECT_TRUE(decodeBinary(large));
        // Read on another thread at the same time, with a walk of its own.
        std::thread other([&] {
            for (int k = 0; k < 20; ++k) EXPECT_TRUE(decodeBinary(large));
        });
        for (int k = 0; k < 20; ++k) EXPECT_EQ(*decodeBinary(sound), expected);
        other.join();
    }
}

TEST(PlistBinaryReader, EveryTruncationFails) {
    const std::string doc = readFixture("count15.bin");
    for (std::size_t n = 0; n < doc.size(); ++n) {
        EXPECT_FALSE(decodeBinary(std::string_view(doc).substr(0, n))) << n;
    }
}

}  // namespace
}  // namespace orvik::plist::test

namespace orvik::plist {
namespace {

// Long texts that agree in most of their bytes (as a hostile source can make
// 40 000 of them) get distinct hashes, so that the writer never compares
// each with all before it: a hash of a sample of a long text (its ends and
// 64 bytes spread over it) gave every one of these the same value.
TEST(PlistBinaryWriter, AlikeLongTextsHashApart) {
    std::set<std::uint64_t> high;
    const std::string head = "\x5F\x11\x04\x00";
    constexpr int kTexts = 4000;
    for (int k = 0; k < kTexts; ++k) {
        std::string text(1024, 'a');
        // Differ only at bytes no sample of 64 spread over the text reads.
        const std::string number = std::to_string(k);
        text.replace(200 + 1, number.size(), number);
        high.insert(scalarHash(head, text) >> 32);
    }
    EXPECT_GT(high.size(), kTexts - 10u);
}

}  // namespace
}  // namespace orvik::plist
