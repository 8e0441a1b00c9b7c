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

// Array nested `levels` deep around `inner`.
inline Value nestedArrays(int levels, Value inner = Value(std::string("x"))) {
    Value v = std::move(inner);
    for (int k = 0; k < levels; ++k) {
        Array a;  // not Array{...}: an initializer list would copy
        a.push_back(std::move(v));
        v = Value(std::move(a));
    }
    return v;
}

}  // namespace orvik::plist::test

namespace orvik::plist {
// Lets gtest print values in failure messages.
inline void PrintTo(const Value& value, std::ostream* os) { *os << literal(value); }
}  // namespace orvik::plist
