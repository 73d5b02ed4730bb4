#include "platform/DateFormatter.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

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
