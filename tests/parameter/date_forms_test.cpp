#include "parameter/date_forms.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/civil.h"
#include "parameter/coerce.h"

namespace orvik::parameter {
namespace {

using plist::Date;
using plist::Zone;

// Runs a test with the process's local zone set to `zone`, restoring it after.
class LocalZone : public ::testing::Test {
protected:
    void use(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    void SetUp() override {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        use("UTC");
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

std::int64_t utc(std::int64_t y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return civil::daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

struct FormCase {
    const char* text;
    std::int64_t seconds;
    std::int32_t nanos = 0;
};

const std::int64_t k0630 = utc(2024, 3, 9, 6, 30);
const std::int64_t k0730 = utc(2024, 3, 9, 7, 30);

using DateForms = LocalZone;

TEST_F(DateForms, EveryFormReadsItsExample) {
    const FormCase cases[] = {
        {"2024-03-09T07:30:00+01:00", k0630},
        {"2024-03-09T07:30:00", k0730},
        {"Sat, 09 Mar 2024 07:30:00 +0100", k0630},
        {"Sat, 09 Mar 2024 07:30:00 UTC", k0730},
        {"09 Mar 24 07:30 +0100", k0630},
        {"09 Mar 24 07:30 UTC", k0730},
        {"Saturday, 09-Mar-24 07:30:00 UTC", k0730},
        {"Sat Mar  9 07:30:00 2024", k0730},
        {"Sat Mar  9 07:30:00 UTC 2024", k0730},
        {"Sat Mar 09 07:30:00 +0100 2024", k0630},
        {"2024-03-09 07:30:00.25 +0100 CET", k0630, 250000000},
        {"2024-03-09", utc(2024, 3, 9)},
        {"09 Mar 2024", utc(2024, 3, 9)},
        {"2024-03-09T07:30:00+0100", k0630},
        {"2024-03-09 07:30:00 +01:00", k0630},
        {"2024-03-09 07:30:00 +0100", k0630},
        {"2024-03-09 07:30:00Z", k0730},
        {"2024-03-09 07:30:00+01:00", k0630},
        {"2024-03-09 07:30:00+0100", k0630},
        {"2024-03-09 07:30:00", k0730},
        {"7:30AM", utc(0, 1, 1, 7, 30)},
        {"Mar  9 07:30:00", utc(0, 3, 9, 7, 30)},
        {"Mar  9 07:30:00.123", utc(0, 3, 9, 7, 30), 123000000},
        {"Mar  9 07:30:00.123456", utc(0, 3, 9, 7, 30), 123456000},
        {"Mar  9 07:30:00.123456789", utc(0, 3, 9, 7, 30), 123456789},
    };
    for (const auto& c : cases) {
        const auto date = parseDateText(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_EQ(date->seconds, c.seconds) << c.text;
        EXPECT_EQ(date->nanos, c.nanos) << c.text;
    }
}

TEST_F(DateForms, CommonRules) {
    const FormCase cases[] = {
        // Fractions after any seconds, with "." or ",", first nine digits kept.
        {"2024-03-09T07:30:00.5Z", k0730, 500000000},
        {"2024-03-09T07:30:00,5Z", k0730, 500000000},
        {"2024-03-09 07:30:00.1234567891", k0730, 123456789},
        {"Sat, 09 Mar 2024 07:30:00.001 +0100", k0630, 1000000},
        // Names in any case; the weekday is not checked.
        {"sat, 09 MAR 2024 07:30:00 UTC", k0730},
        {"Mon Mar  9 07:30:00 2024", k0730},
        {"SATURDAY, 09-mar-24 07:30:00 UTC", k0730},
        // Short days with or without the padding space; short hours.
        {"Sat Mar 9 07:30:00 2024", k0730},
        {"Sat Mar 19 07:30:00 2024", utc(2024, 3, 19, 7, 30)},
        {"Sat Mar  19 07:30:00 2024", utc(2024, 3, 19, 7, 30)},
        {"2024-03-09T7:30:00Z", k0730},
        // Two-digit years.
        {"09 Mar 69 07:30 UTC", utc(1969, 3, 9, 7, 30)},
        {"09 Mar 99 07:30 UTC", utc(1999, 3, 9, 7, 30)},
        {"09 Mar 00 07:30 UTC", utc(2000, 3, 9, 7, 30)},
        {"09 Mar 68 07:30 UTC", utc(2068, 3, 9, 7, 30)},
        // Half-day markers.
        {"12:00AM", utc(0, 1, 1)},
        {"12:15PM", utc(0, 1, 1, 12, 15)},
        {"7:30PM", utc(0, 1, 1, 19, 30)},
        {"07:30PM", utc(0, 1, 1, 19, 30)},
        // Leap days; year 0 is a leap year.
        {"2024-02-29", utc(2024, 2, 29)},
        {"Feb 29 00:00:00", utc(0, 2, 29)},
        // Negative offsets, Z.
        {"2024-03-09T07:30:00-05:30", k0730 + 5 * 3600 + 1800},
        {"2024-03-09T07:30:00Z", k0730},
        // GMT with hours; other names at offset zero.
        {"Sat, 09 Mar 2024 07:30:00 GMT", k0730},
        {"Sat, 09 Mar 2024 07:30:00 GMT+1", k0630},
        {"Sat, 09 Mar 2024 07:30:00 GMT-10", k0730 + 10 * 3600},
        {"Sat, 09 Mar 2024 07:30:00 XYZ", k0730},
        {"Sat, 09 Mar 2024 07:30:00 ACST", k0730},
        {"Sat, 09 Mar 2024 07:30:00 +03", k0730},
        // A zone without a name written as its offset, as "string" does.
        {"Sat Mar  9 07:30:00 +0100 2024", k0630},
        {"2024-03-09 07:30:00.25 +0100 +0100", k0630, 250000000},
        // The offset decides over the name beside it.
        {"2024-03-09 07:30:00 +0100 UTC", k0630},
        {"2024-03-09 07:30:00 -0000 EST", k0730},
        {"9999-12-31", utc(9999, 12, 31)},
        {"0000-01-01", utc(0, 1, 1)},
    };
    for (const auto& c : cases) {
        const auto date = parseDateText(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_EQ(date->seconds, c.seconds) << c.text;
        EXPECT_EQ(date->nanos, c.nanos) << c.text;
    }
}

TEST_F(DateForms, RejectsTextsNoFormAccepts) {
    const char* cases[] = {
        "",
        " 2024-03-09",
        "2024-03-09 ",
        "2024-03-09\n",
        "2024-02-30",
        "2023-02-29",
        "2024-04-31",
        "2024-13-01",
        "2024-00-10",
        "2024-03-00",
        "24-03-09",
        "2024-3-9",
        "2024-03-09T24:00:00Z",
        "2024-03-09T07:60:00Z",
        "2024-03-09T07:30:60Z",
        "2024-03-09T07:30:00z",
        "2024-03-09t07:30:00Z",
        "2024-03-09T07:30:00+1:00",
        "2024-03-09T07:30:00.Z",
        "2024-03-09T07:30:00+25:00",
        "7:30pm",
        "7:30 PM",
        "13:30PM",
        "7:30",
        "Sat Mar   9 07:30:00 2024",
        "Sat, 9 Mar 2024 07:30:00 UTC",
        "Sat, 09 Mar 2024 07:30:00 cet",
        "Sat, 09 Mar 2024 07:30:00 CE",
        "Sat, 09 Mar 2024 07:30:00 ABCD",
        "Sat, 09 Mar 2024 07:30:00 ABCDEFT",
        "Sat, 09 Mar 2024 07:30:00 GMT+25",
        "Sat, 09 Mar 2024 07:30:00 UTCX",
        "Satu, 09 Mar 2024 07:30:00 UTC",
        "Sat, 09 Mrz 2024 07:30:00 UTC",
        "Mar  9 07:30:00.",
        "Mar  9 07:30:00.1x",
        "2024-03-09 07:30:00 +01",
        "tomorrow",
    };
    for (const char* text : cases) EXPECT_FALSE(parseDateText(text)) << '"' << text << '"';
}

TEST_F(DateForms, ZonesOfTheResult) {
    EXPECT_EQ(parseDateText("2024-03-09")->zone, Zone::utc());
    EXPECT_EQ(parseDateText("2024-03-09T07:30:00Z")->zone, Zone::utc());
    EXPECT_EQ(parseDateText("Sat, 09 Mar 2024 07:30:00 UTC")->zone, Zone::utc());
    EXPECT_EQ(parseDateText("2024-03-09T07:30:00+01:00")->zone, Zone::fixed(3600));
    EXPECT_EQ(parseDateText("Sat, 09 Mar 2024 07:30:00 GMT+1")->zone, Zone::fixed(3600, "GMT+1"));
    EXPECT_EQ(parseDateText("Sat, 09 Mar 2024 07:30:00 XYZ")->zone, Zone::fixed(0, "XYZ"));
    EXPECT_EQ(parseDateText("2024-03-09 07:30:00.25 +0100 CET")->zone, Zone::fixed(3600, "CET"));
}

TEST_F(DateForms, AbbreviationsOfTheLocalRules) {
    use("America/New_York");
    const FormCase cases[] = {
        {"Sat, 09 Mar 2024 07:30:00 EST", k0730 + 5 * 3600},
        {"Sat, 09 Mar 2024 07:30:00 EDT", k0730 + 4 * 3600},
        {"Mon, 01 Jul 2024 07:30:00 EDT", utc(2024, 7, 1, 11, 30)},
        {"Mon, 01 Jul 2024 07:30:00 EST", utc(2024, 7, 1, 12, 30)},
        {"Wed Jul  4 12:00:00 EDT 2096", utc(2096, 7, 4, 16)},
        {"Sat, 09 Mar 2024 07:30:00 CET", k0730},
        {"2024-03-09 07:30:00 -0500 EST", k0730 + 5 * 3600},
    };
    for (const auto& c : cases) {
        const auto date = parseDateText(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_EQ(date->seconds, c.seconds) << c.text;
    }
    EXPECT_EQ(parseDateText("Sat, 09 Mar 2024 07:30:00 EST")->zone, Zone::local());
    EXPECT_EQ(parseDateText("2024-03-09 07:30:00 -0500 EST")->zone, Zone::local());
    EXPECT_EQ(parseDateText("2024-03-09 07:30:00 -0400 EST")->zone, Zone::fixed(-4 * 3600, "EST"));

    use("Europe/Berlin");
    const auto winter = parseDateText("2024-03-09 07:30:00.25 +0100 CET");
    ASSERT_TRUE(winter);
    EXPECT_EQ(winter->zone, Zone::local());
    EXPECT_EQ(parseDateText("Sun, 01 Jul 2040 12:00:00 CEST")->seconds, utc(2040, 7, 1, 10));
    EXPECT_EQ(parseDateText("Sun, 01 Jul 2040 12:00:00 CET")->seconds, utc(2040, 7, 1, 11));
}

TEST_F(DateForms, TextFormReadsBackAfterStringCoercion) {
    use("Europe/Berlin");
    for (const Date& date : {Date{1709965800, 250000000, Zone::local()}, Date{2224591200, 0, Zone::local()},
                             Date{1709965800, 7, Zone::utc()}, Date{1709965800, 0, Zone::fixed(-5 * 3600, "EST")},
                             Date{1709965800, 0, Zone::fixed(-5 * 3600)}}) {
        const Result<plist::Document> text = CoerceTo("string", date);
        ASSERT_TRUE(text);
        const Result<plist::Document> back = CoerceTo("date", *text);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_TRUE(back->get<Date>()->sameInstant(date)) << *text->get<std::string_view>();
    }
    // Past 2038, in summer time: the local rules still apply.
    EXPECT_EQ(CoerceTo("string", Date{utc(2040, 7, 1, 10), 0, Zone::local()}),
              plist::Value("2040-07-01 12:00:00 +0200 CEST"));
}

}  // namespace
}  // namespace orvik::parameter
