#include "platform/InternetDateTimeFormatter.h"

#include <gtest/gtest.h>

#include "tests/support/ScopedTimeZone.h"

using namespace pimo::platform;
using corvane::Date;
using pimo::testing::ScopedTimeZone;

namespace {

constexpr double kUnix20250301T0900Z = 1740819600.0;

}  // namespace

TEST(InternetDateTimeFormatterTest, ReadsOnlyTheWholeInternetForm) {
    struct Case {
        const char* text;
        bool fractional;
        std::optional<double> unix;
    };
    const Case cases[] = {
        {"2025-03-01T09:00:00Z", false, kUnix20250301T0900Z},
        {"2025-03-01T17:00:00+08:00", false, kUnix20250301T0900Z},
        {"2025-03-01T04:30:00-04:30", false, kUnix20250301T0900Z},
        {"2025-03-01T09:00:00.250Z", true, kUnix20250301T0900Z + 0.25},
        {"2025-03-01T09:00:00.5+00:00", true, kUnix20250301T0900Z + 0.5},
        {"2024-02-29T00:00:00Z", false, 1709164800.0},
        {"2025-03-01T09:00:00.250Z", false, std::nullopt},
        {"2025-03-01T09:00:00Z", true, std::nullopt},
        {"2025-03-01T09:00:00", false, std::nullopt},
        {"2025-03-01 09:00:00Z", false, std::nullopt},
        {"2025-03-01T09:00:00+0800", false, std::nullopt},
        {"2025-03-01", false, std::nullopt},
        {"2025-02-29T00:00:00Z", false, std::nullopt},
        {"2025-13-01T00:00:00Z", false, std::nullopt},
        {"2025-03-01T24:00:00Z", false, std::nullopt},
        {" 2025-03-01T09:00:00Z", false, std::nullopt},
        {"2025-03-01T09:00:00Z ", false, std::nullopt},
        {"2025-03-01T09:00:00.Z", true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = InternetDateTimeFormatter::parse(c.text, c.fractional);
        if (c.unix) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_DOUBLE_EQ(parsed->unixSeconds(), *c.unix) << c.text;
        } else {
            EXPECT_FALSE(parsed) << c.text;
        }
    }
}

TEST(InternetDateTimeFormatterTest, FormatsInTheZoneCurrentWhenMade) {
    const Date instant = Date::fromUnixSeconds(kUnix20250301T0900Z + 0.75);
    {
        ScopedTimeZone zone("UTC");
        EXPECT_EQ(InternetDateTimeFormatter().format(instant), "2025-03-01T09:00:00Z");
    }
    ScopedTimeZone zone("Asia/Shanghai");
    InternetDateTimeFormatter shanghai;
    EXPECT_EQ(shanghai.format(instant), "2025-03-01T17:00:00+08:00");
    {
        ScopedTimeZone later("America/St_Johns");
        EXPECT_EQ(shanghai.format(instant), "2025-03-01T17:00:00+08:00");
        EXPECT_EQ(InternetDateTimeFormatter().format(instant), "2025-03-01T05:30:00-03:30");
    }
    EXPECT_EQ(shanghai.format(Date::fromUnixSeconds(-1)), "1970-01-01T07:59:59+08:00");
}
