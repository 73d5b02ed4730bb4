#include "platform/WakeMonitor.h"

#include <gtest/gtest.h>

using pimo::platform::WakeMonitor;

// logind sends PrepareForSleep(true) before a suspend and PrepareForSleep(false) after the wake;
// only the second is a wake. The test calls the handler as the bus would.
TEST(WakeMonitorTest, OnlyTheEndOfASleepIsAWake) {
    WakeMonitor monitor;  // subscribes on the system bus when there is one, harmlessly when not
    int wakes = 0;
    QObject::connect(&monitor, &WakeMonitor::didWake, [&] { ++wakes; });
    ASSERT_TRUE(QMetaObject::invokeMethod(&monitor, "prepareForSleep", Q_ARG(bool, true)));
    EXPECT_EQ(wakes, 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(&monitor, "prepareForSleep", Q_ARG(bool, false)));
    EXPECT_EQ(wakes, 1);
}
