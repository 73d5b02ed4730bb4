#include "platform/DateFormatter.h"

#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ScopedTimeZone.h"

using namespace pimo::platform;
using corvane::Date;
using pimo::testing::ScopedTimeZone;

TEST(DateFormatterTest, DayTextsUseTheLocalZoneAndTheGregorianCalendar) {
    ScopedTimeZone zone("Asia/Shanghai");
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("th_TH"), status);  // its own calendar counts Buddhist years
    DateFormatter day("yyyy-MM-dd");
    icu::Locale::setDefault(previous, status);
    const auto parsed = day.parse("2025-03-01");
    ASSERT_TRUE(parsed);
    EXPECT_DOUBLE_EQ(parsed->unixSeconds(), 1740758400.0);  // local midnight, 16:00 UTC the day before
    EXPECT_EQ(day.format(*parsed), "2025-03-01");
    EXPECT_EQ(day.format(Date::fromUnixSeconds(1740819600.0 + 15 * 3600)), "2025-03-02");
    for (const char* bad : {"2025-03-01 09:00", "", "2025-03", "2025-02-30", "tomorrow"}) {
        EXPECT_FALSE(day.parse(bad)) << bad;
    }
}

TEST(DateFormatterTest, AGivenLocaleOverridesTheUsersDigits) {
    ScopedTimeZone zone("Asia/Shanghai");
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("ar_EG"), status);  // writes Arabic-Indic digits
    DateFormatter users("yyyy-MM-dd HH:mm");
    DateFormatter posix("yyyy-MM-dd HH:mm", "en_US_POSIX");
    icu::Locale::setDefault(previous, status);

    const Date morning = Date::fromUnixSeconds(1740792600.0);  // 2025-03-01 09:30 in Shanghai
    EXPECT_EQ(posix.format(morning), "2025-03-01 09:30");
    EXPECT_NE(users.format(morning), "2025-03-01 09:30");
    const auto parsed = posix.parse("2025-03-01 09:30");
    ASSERT_TRUE(parsed);
    EXPECT_DOUBLE_EQ(parsed->unixSeconds(), 1740792600.0);
}

// Day texts in the common form are read without the general parser; they must come out exactly as
// the parser reads them, in zones whose midnight a clock change skips too.
TEST(DateFormatterTest, DayTextsReadAsTheGeneralParserReadsThem) {
    std::vector<std::string> texts = {"2025-02-29", "2024-02-29", "2025-13-01",     "2025-00-10",  "2025-01-00",
                                      "2025-04-31", "0999-01-01", "1000-01-01",     "9999-12-31",  "2025-1-01",
                                      "2025-01-1",  "2025/01/01", "２０２５-01-01", "2025-01-01 ", "+025-01-01"};
    for (const int year : {1969, 1970, 2018, 2024}) {
        for (int day = 0; day < 366; day += 3) {
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, day / 31 + 1, day % 31 + 1);
            texts.emplace_back(text);
        }
    }
    for (const char* zone : {"Asia/Shanghai", "America/Sao_Paulo", "America/Havana", "UTC"}) {
        ScopedTimeZone scoped(zone);
        DateFormatter day("yyyy-MM-dd");
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat reference(icu::UnicodeString("yyyy-MM-dd"), icu::Locale::getDefault(), status);
        reference.adoptCalendar(new icu::GregorianCalendar(icu::TimeZone::createDefault(), status));
        reference.setLenient(false);
        ASSERT_TRUE(U_SUCCESS(status));
        for (const std::string& text : texts) {
            const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
            icu::ParsePosition position(0);
            const UDate millis = reference.parse(input, position);
            const bool readable = position.getErrorIndex() < 0 && position.getIndex() == input.length();
            const auto parsed = day.parse(text);
            ASSERT_EQ(parsed.has_value(), readable) << zone << " " << text;
            if (parsed) {
                EXPECT_DOUBLE_EQ(parsed->unixSeconds(), millis / 1000.0) << zone << " " << text;
            }
        }
    }
}
