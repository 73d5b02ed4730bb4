#include "widget/host/CoalescedReloads.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <thread>

#include "tests/support/platform/SilentConnections.h"

using pimo::testing::spinUntil;
using pimo::widget::CoalescedReloads;

namespace {

// The spacing is checked by the order of events, never by a measured time: a timer of the full
// spacing, started with the first request, has not fired when a first request after a quiet spell
// is served; a timer a little shorter than the spacing, started while the first is served (before
// the spacing is counted from the end of that reload), has fired when the second is served. Both
// timers are started in a fixed order, and Qt fires due timers in the order of their deadlines, so
// however long the machine pauses between any two steps, the order holds.
TEST(CoalescedReloadsTest, TheFirstReloadIsServedAtOnceAndTheNextAfterTheSpacing) {
    struct Served {
        QString kind;
        bool spacingTimerRunning = false;
        bool spacingPassed = false;
    };
    std::vector<Served> served;
    QTimer spacing;
    spacing.setSingleShot(true);
    spacing.setTimerType(Qt::PreciseTimer);
    QTimer afterFirst;  // the shorter one: 2 ms less than the spacing, against the timers' rounding
    afterFirst.setSingleShot(true);
    afterFirst.setTimerType(Qt::PreciseTimer);
    bool spacingPassed = false;
    QObject::connect(&afterFirst, &QTimer::timeout, [&] { spacingPassed = true; });
    CoalescedReloads reloads([&](const QString& kind) {
        served.push_back({kind, spacing.isActive(), spacingPassed});
        if (served.size() != 1) return;
        // A slow redraw: the quiet spell starts when it is done, not when it began.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        afterFirst.start(CoalescedReloads::kSpacingMilliseconds - 2);
    });

    spacing.start(CoalescedReloads::kSpacingMilliseconds);
    reloads.request(QStringLiteral("A"));
    spinUntil(30000, [&] { return served.size() == 1; });
    ASSERT_EQ(served.size(), 1u);
    EXPECT_TRUE(served[0].spacingTimerRunning) << "served at once, not after the spacing";

    reloads.request(QStringLiteral("B"));
    reloads.request(QStringLiteral("B"));  // one pending reload of a kind
    spinUntil(30000, [&] { return served.size() == 2; });
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[1].kind, QStringLiteral("B"));
    EXPECT_TRUE(served[1].spacingPassed) << "served no sooner than the spacing after the first";
}

}  // namespace
