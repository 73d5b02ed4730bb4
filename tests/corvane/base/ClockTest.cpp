/*
 * Checks Date's seconds counted from a reference instant and their conversion to Unix time, along
 * with the ManualClock and SystemClock readings.
 */
#include "corvane/base/Clock.h"
#include "tests/support/base/ManualClock.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(ClockTest, DatesCountFromTheReferenceDate) {
    EXPECT_DOUBLE_EQ(Date::fromUnixSeconds(978307200).secondsSinceReferenceDate, 0);
    // Date{5} is five seconds after the reference, so its Unix value is the reference's Unix value
    // plus five.
    EXPECT_DOUBLE_EQ(Date{5}.unixSeconds(), 978307205);
    EXPECT_LT(Date::distantPast(), Date{});
    EXPECT_DOUBLE_EQ(Date{3}.secondsSince(Date{1}), 2);
}

TEST(ClockTest, ManualAndSystemClocks) {
    ManualClock clock(Date{10});
    clock.advance(2.5);
    EXPECT_EQ(clock.now(), Date{12.5});
    clock.set(Date{1});
    EXPECT_EQ(clock.now(), Date{1});
    EXPECT_GT(SystemClock::shared().now(), Date{800000000});  // well after 2026
}
