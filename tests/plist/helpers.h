#pragma once
// Shorthands for building values and reading fixtures in the plist tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "plist/describe.h"
#include "plist/plist.h"
#include "test_paths.h"

namespace orvik::plist::test {

inline Value U(std::uint64_t v) { return Value(v); }
inline Value I(std::int64_t v) { return Value(v); }
inline Value utcDate(std::int64_t unixSeconds) { return Value(Date{unixSeconds, 0, Zone::utc()}); }

inline std::string fixturePath(const std::string& name) { return std::string(ORVIK_TEST_DATA) + "/plist/" + name; }

inline std::string readFixture(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A reader's result, expected to be `expected`.
inline void expectDecoded(const Result<Document>& decoded, const Value& expected) {
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, expected);
}

// Array nested `levels` deep around `inner`.
inline Document nestedArrays(int levels, std::string_view inner = "x") {
    Builder b;
    Value v = b.text(inner);
    for (int k = 0; k < levels; ++k) v = b.array({v});
    return b.finish(v);
}

// A stream's text joined, and how many pieces it came in.
inline Result<std::string> joinedStream(Result<TextStream> stream, int* pieces) {
    if (!stream) return fail(stream.error());
    std::string joined;
    ORVIK_TRY_VOID(stream->writeTo([&](std::string_view piece) -> Result<void> {
        joined += piece;
        ++*pieces;
        return {};
    }));
    return joined;
}

}  // namespace orvik::plist::test

namespace orvik::plist {
// Lets gtest print values in failure messages.
inline void PrintTo(const Value& value, std::ostream* os) { *os << literal(value); }
inline void PrintTo(const Document& value, std::ostream* os) { *os << literal(value); }
}  // namespace orvik::plist
