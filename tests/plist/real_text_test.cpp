// Real texts of the XML and OpenStep readers: a value too small for a
// double reads as zero and one too large fails (as a JSON number does), by
// its magnitude, however it is spelled.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "helpers.h"

namespace orvik::plist::test {
namespace {

// In the table: refused as out of range.
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PlistRealText, OutOfRangeByMagnitude) {
    const std::string zeros(400, '0');
    const struct {
        std::string text;
        std::optional<double> expected;  // nullopt: not a real
    } table[] = {
        {"1e400", kInf},
        {"1E400", kInf},
        {"-1e400", -kInf},
        {"1E-400", 0.0},
        {"1e-400", 0.0},
        {"-1E-400", -0.0},
        {"+1e-400", 0.0},
        {"1" + zeros + "e-1", kInf},      // 10^399
        {"1" + zeros + "E-500", 1e-100},  // long mantissa scaled back into range
        {"0." + zeros + "1", 0.0},        // 10^-401, no exponent at all
        {"0." + zeros + "1e+300", 1e-101},
        {"0000001e-400", 0.0},
        {"0001E+400", kInf},
        {"000.0001e309", 1e305},
        {"1e99999999999999999999", kInf},
        {"1e-99999999999999999999", 0.0},
        {"-1E-99999999999999999999", -0.0},
        {"2e-324", 0.0},
        {"5e-324", 5e-324},
        {"1.8e308", kInf},
        {"0e99999", 0.0},
        {"0x1p3", std::nullopt},
        {"0X1P-2000", std::nullopt},
        {"-0x10", std::nullopt},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text.substr(0, 60));
        const std::optional<double> expected = row.expected;
        const struct {
            const char* reader;
            Result<Document> value;
        } readers[] = {
            {"xml", decodeXml("<plist><real>" + row.text + "</real></plist>")},
            {"text", decodeText("<*R" + row.text + ">")},
        };
        for (const auto& reader : readers) {
            SCOPED_TRACE(reader.reader);
            if (expected && std::isinf(*expected)) {
                ASSERT_FALSE(reader.value);
                EXPECT_NE(reader.value.error().message.find("real out of range"), std::string::npos)
                    << reader.value.error().message;
                continue;
            }
            if (!expected) {
                ASSERT_FALSE(reader.value);
                EXPECT_NE(reader.value.error().message.find("invalid"), std::string::npos)
                    << reader.value.error().message;
                continue;
            }
            ASSERT_TRUE(reader.value) << reader.value.error().message;
            const auto real = reader.value->get<double>();
            ASSERT_TRUE(real.has_value());
            // Bits, so that the sign of a zero counts.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*real), std::bit_cast<std::uint64_t>(*expected)) << *real;
        }
    }
}

}  // namespace
}  // namespace orvik::plist::test
