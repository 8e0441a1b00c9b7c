// Decoding the question: keys, nulls, JSON types and malformed input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suntrigger/next.h"
#include "test_zone.h"

namespace orvik::suntrigger {
namespace {

using testing::TestZone;

TEST(DecodeParameters, FillsEveryField) {
    // With UTC as the local zone, +05:30 cannot match it, so the time below must carry a fixed
    // zone.
    const TestZone zone("UTC");
    const Result<Parameters> p =
        decodeParameters(R"({"at":"sunset","long":-0.1278,"lat":51,"elev":35.5,"time":"2024-06-21T12:00:00.25+05:30",)"
                         R"("offset":-2147483648,"limit":2147483647})");
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->At, At(At::Sunset));
    // Exact comparison works because the JSON number must round to the same double as the literal.
    EXPECT_EQ(p->Long, -0.1278);
    EXPECT_EQ(p->Lat, 51.0);
    EXPECT_EQ(p->Elev, 35.5);
    ASSERT_TRUE(p->Time);
    // 12:00 at +05:30 is 06:30 UTC, 19800 seconds before the noon value 1718971200.
    EXPECT_EQ(p->Time->seconds, 1718951400);
    EXPECT_EQ(p->Time->nanos, 250'000'000);
    EXPECT_EQ(p->Time->zone, Zone::fixed(19800));
    // Offset and limit take the full 32-bit range; one step beyond either end is among the
    // rejected questions below.
    EXPECT_EQ(p->Offset, INT32_MIN);
    EXPECT_EQ(p->Limit, INT32_MAX);
}

TEST(DecodeParameters, AbsentNullAndEmptyGiveTheStartingValues) {
    // A null document counts as an empty object, and a null member as an absent one. JSON
    // whitespace around the value is allowed.
    for (const char* json : {"{}", "null", " \n\t{ }\r\n ", R"({"at":null,"lat":null,"time":null,"offset":null})"}) {
        const Result<Parameters> p = decodeParameters(json);
        ASSERT_TRUE(p) << json;
        EXPECT_EQ(p->At, At(At::AstronomicalDawn)) << json;
        EXPECT_EQ(p->Lat, 0.0);
        EXPECT_EQ(p->Long, 0.0);
        EXPECT_EQ(p->Elev, 0.0);
        // The time stays empty here; decoding does not fill in the current time.
        EXPECT_FALSE(p->Time) << json;
        EXPECT_EQ(p->Offset, 0);
        EXPECT_EQ(p->Limit, 0);
    }
}

TEST(DecodeParameters, KeysMatchWithoutCaseInDocumentOrder) {
    const Result<Parameters> p = decodeParameters(
        R"({"AT":"dusk","Lat":5,"LONG":7,"eLeV":1e2,"OFFSET":-3,"Limit":4,"TiMe":"2024-01-01T00:00:00Z",)"
        R"("unknown":{"at":3,"deep":[[[{}]]]},"list":[1,"x"],"lat ":"ignored"})");
    // Members with unknown keys are skipped whatever they hold, so the nested "at":3 is no type
    // error. Case is ignored but blanks are not: "lat " is an unknown key, and its string value
    // does no harm.
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->At, At(At::Dusk));
    EXPECT_EQ(p->Lat, 5.0);
    EXPECT_EQ(p->Long, 7.0);
    EXPECT_EQ(p->Elev, 100.0);
    EXPECT_EQ(p->Offset, -3);
    EXPECT_EQ(p->Limit, 4);
    EXPECT_TRUE(p->Time);

    // The later member wins, whichever spelling it uses; null changes nothing.
    EXPECT_EQ(decodeParameters(R"({"lat":1,"LAT":2,"lat":3})")->Lat, 3.0);
    EXPECT_EQ(decodeParameters(R"({"lat":1,"LAT":2})")->Lat, 2.0);
    EXPECT_EQ(decodeParameters(R"({"lat":1,"Lat":null})")->Lat, 1.0);
    EXPECT_EQ(decodeParameters(R"({"at":"sunset limit","at":null})")->At, At(At::Sunset));
    // The raw literal keeps the backslash, so the JSON reader sees the escape and must decode it
    // to "lat" before the key is matched.
    EXPECT_EQ(decodeParameters(R"({"l\u0061t":4})")->Lat, 4.0);
    EXPECT_EQ(decodeParameters(R"({"offset":-0})")->Offset, 0);
}

TEST(DecodeParameters, RejectsMalformedQuestions) {
    const std::vector<std::string> rejected = {
        "",
        " ",
        "{",
        "}",
        "{} x",
        "{}{}",
        "{} null",
        "[]",
        "[1]",
        "3",
        "true",
        "\"x\"",
        "\xEF\xBB\xBF{}",
        "{'at':'dawn'}",
        R"({"lat":NaN})",
        R"({"lat":1e400})",
        R"({"lat":"1"})",
        R"({"lat":true})",
        R"({"long":[]})",
        R"({"elev":{}})",
        R"({"offset":1.5})",
        R"({"offset":1.0})",
        R"({"offset":1e3})",
        R"({"offset":"1"})",
        R"({"offset":2147483648})",
        R"({"offset":-2147483649})",
        R"({"offset":18446744073709551616})",
        R"({"limit":true})",
        R"({"limit":[]})",
        R"({"at":3})",
        R"({"at":true})",
        R"({"at":{}})",
        R"({"time":1})",
        R"({"time":"2024-06-21"})",
        R"({"time":"2024-06-21T12:00:00"})",
        R"({"time":"yesterday"})",
        std::string("{\"lat\":1}\0", 10),
        R"({"lat":01})",
        R"({"lat":.5})",
    };
    // Integer fields refuse a fraction or exponent even when the value is whole, as with 1.0 and
    // 1e3. The entry of length 10 is nine characters of valid JSON and a NUL, which counts as
    // trailing input.
    for (const std::string& json : rejected) {
        const Result<Parameters> p = decodeParameters(json);
        EXPECT_FALSE(p) << json;
        // EXPECT_FALSE lets the test go on, so the error is read only when there is one.
        if (!p) {
            EXPECT_FALSE(p.error().message.empty()) << json;
        }
    }
}

TEST(DecodeParameters, UnknownKindTextComesThroughUnchanged) {
    struct Case {
        std::string json, failure;
    };
    const std::vector<Case> cases = {
        {R"({"at":"Sunrise"})", "[At] unknown string value:Sunrise"},
        {R"({"at":" sunrise"})", "[At] unknown string value: sunrise"},
        {R"({"at":""})", "[At] unknown string value:"},
        {R"({"at":"a\"b\\c"})", "[At] unknown string value:a\"b\\c"},
        // A wrong text beats a type mismatch seen before it.
        {R"({"lat":"x","at":"Sunrise"})", "[At] unknown string value:Sunrise"},
    };
    // The failure shows the decoded text, not its JSON spelling: the escaped quote and backslash
    // each appear as a single character.
    for (const Case& c : cases) {
        const Result<Parameters> p = decodeParameters(c.json);
        ASSERT_FALSE(p) << c.json;
        EXPECT_EQ(p.error().message, c.failure);
    }
    // A syntax fault says what and where in the question, in the reader's terms.
    const std::vector<Case> syntax = {
        {"{\"lat\": 1,\n \"at\": x}", "JSON: unexpected character 'x' at line 2, column 8 (byte 19): invalid literal"},
        {"\xEF\xBB\xBF{}",
         "JSON: unexpected character U+FEFF at line 1, column 1 (byte 1): a byte order mark before the value"},
        {std::string("{}\0{", 4),
         "JSON: unexpected control character U+0000 at line 1, column 3 (byte 3): expected end of input"},
    };
    for (const Case& c : syntax) {
        const Result<Parameters> p = decodeParameters(c.json);
        ASSERT_FALSE(p) << c.json;
        EXPECT_EQ(p.error().message, c.failure);
    }
    // Malformed JSON is found before any field is looked at.
    const Result<Parameters> broken = decodeParameters(R"({"at":"Sunrise"} x)");
    ASSERT_FALSE(broken);
    // The object alone would fail with this very message, so a different one shows that the
    // trailing x was found first. The exact wording is left open.
    EXPECT_NE(broken.error().message, "[At] unknown string value:Sunrise");
}

}  // namespace
}  // namespace orvik::suntrigger
