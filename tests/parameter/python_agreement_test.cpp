// Agreement with an independent implementation: Python's float parser and
// its datetime/zoneinfo modules produce the expected values for generated
// texts, which our readers must match.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/number_literals.h"
#include "parameter/coerce.h"

namespace orvik::parameter {
namespace {

// Runs a Python program and returns its output lines.
std::vector<std::string> runPython(const std::string& program, const char* zone) {
    std::vector<std::string> lines;
    const std::string command = std::string("TZ=") + zone + " python3 -c '" + program + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    pclose(pipe);
    return lines;
}

// Each line: text, tab, "ok <hex>" / "overflow" / "bad".
const char* kRealProgram = R"(
import random, math
random.seed(11)
def digits(alphabet, most):
    return "".join(random.choice(alphabet) for _ in range(random.randint(0, most)))
def decimal():
    s = random.choice(["", "+", "-"]) + digits("0123456789", 25)
    if random.random() < .6: s += "." + digits("0123456789", 25)
    if random.random() < .6: s += random.choice("eE") + random.choice(["", "+", "-"]) + str(random.randint(0, 400))
    return s
def hexadecimal():
    s = random.choice(["", "-"]) + random.choice(["0x", "0X"]) + digits("0123456789abcdefABCDEF", 20)
    if random.random() < .5: s += "." + digits("0123456789abcdef", 20)
    return s + random.choice("pP") + random.choice(["", "+", "-"]) + str(random.randint(0, 1200))
def underscored():
    part = lambda: "_".join(digits("0123456789", 2) + "1" for _ in range(random.randint(1, 3)))
    s = part()
    if random.random() < .5: s += "." + part()
    if random.random() < .5: s += "e" + part()
    if random.random() < .2: s = s.replace("_", "__", 1)
    if random.random() < .1: s = "_" + s
    return s
for k in range(6000):
    t = [decimal, hexadecimal, underscored][k % 3]()
    try:
        v = float.fromhex(t) if "x" in t.lower() else float(t)
        r = "overflow" if math.isinf(v) else "ok " + v.hex()
    except OverflowError: r = "overflow"
    except ValueError: r = "bad"
    print(t + "\t" + r)
)";

TEST(PythonAgreement, RealLiterals) {
    const std::vector<std::string> lines = runPython(kRealProgram, "UTC");
    if (lines.empty()) GTEST_SKIP() << "python3 not available";
    ASSERT_EQ(lines.size(), 6000u);
    for (const std::string& line : lines) {
        const std::size_t tab = line.find('\t');
        const std::string text = line.substr(0, tab);
        const std::string expected = line.substr(tab + 1);
        const RealLiteral real = parseReal(text);
        if (expected == "bad") {
            EXPECT_EQ(real.status, RealParse::Syntax) << text;
        } else if (expected == "overflow") {
            EXPECT_EQ(real.status, RealParse::Overflow) << text;
        } else {
            ASSERT_EQ(real.status, RealParse::Ok) << text;
            // Python's hex form: optional "-", "0x", digits, "p" exponent.
            std::string_view hex = std::string_view(expected).substr(3);
            const bool negative = hex.starts_with('-');
            hex.remove_prefix(negative ? 3 : 2);
            double want = 0;
            std::from_chars(hex.data(), hex.data() + hex.size(), want, std::chars_format::hex);
            if (negative) want = -want;
            EXPECT_EQ(real.value, want) << text;
            EXPECT_EQ(std::signbit(real.value), std::signbit(want)) << text;
        }
    }
}

// Each line: text, tab, seconds since the epoch, tab, nanoseconds, tab, the
// "string" text expected back (empty when the zone has no rules to check).
const char* kDateProgram = R"(
import random, datetime as dt
from zoneinfo import ZoneInfo
random.seed(5)
ny = ZoneInfo("America/New_York")
epoch = dt.datetime(1970, 1, 1, tzinfo=dt.timezone.utc)
n = 0
while n < 3000:
    y, m = random.randint(1, 9999), random.randint(1, 12)
    d = random.randint(1, 28 if m == 2 else 30)
    H, M, S = random.randint(0, 23), random.randint(0, 59), random.randint(0, 59)
    tz = dt.timezone(dt.timedelta(minutes=15 * random.randint(-56, 56)))
    t = dt.datetime(y, m, d, H, M, S, tzinfo=tz)
    Y = "%04d" % y
    k = n % 5
    back = ""
    if k == 0:
        t = t.replace(microsecond=random.randint(0, 999999))
        text = t.isoformat()
    elif k == 1: text = t.strftime("%a, %d %b ") + Y + t.strftime(" %H:%M:%S %z")
    elif k == 2: text = Y + t.strftime("-%m-%d %H:%M:%S %z")
    elif k == 3: text = t.strftime("%a %b %d %H:%M:%S %z ") + Y
    else:
        t = dt.datetime(random.randint(1970, 2200), m, d, H, M, S, tzinfo=ny)
        if t.replace(fold=0).utcoffset() != t.replace(fold=1).utcoffset(): continue
        if t.astimezone(dt.timezone.utc).astimezone(ny).hour != H: continue
        text = t.strftime("%a, %d %b %Y %H:%M:%S %Z")
        back = t.strftime("%Y-%m-%d %H:%M:%S %z %Z")
    delta = t - epoch
    print("%s\t%d\t%d\t%s" % (text, delta.days * 86400 + delta.seconds, t.microsecond * 1000, back))
    n += 1
)";

TEST(PythonAgreement, DateTextsAndTheirStringForm) {
    const char* saved = std::getenv("TZ");
    const std::string old = saved != nullptr ? saved : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    const std::vector<std::string> lines = runPython(kDateProgram, "America/New_York");
    for (const std::string& line : lines) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        fields.push_back(line.substr(start));
        ASSERT_EQ(fields.size(), 4u) << line;
        const Result<plist::Document> date = CoerceTo("date", fields[0]);
        ASSERT_TRUE(date) << date.error().message;
        EXPECT_EQ(date->get<plist::Date>()->seconds, std::stoll(fields[1])) << fields[0];
        EXPECT_EQ(date->get<plist::Date>()->nanos, std::stol(fields[2])) << fields[0];
        if (!fields[3].empty()) {
            EXPECT_EQ(CoerceTo("string", *date), plist::Value(fields[3])) << fields[0];
        }
    }
    if (saved != nullptr) {
        setenv("TZ", old.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    if (lines.empty()) GTEST_SKIP() << "python3 with zoneinfo not available";
    EXPECT_EQ(lines.size(), 3000u);
}

}  // namespace
}  // namespace orvik::parameter
