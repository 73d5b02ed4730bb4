#include "widget/host/CoalescedReloads.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "tests/support/platform/SilentConnections.h"

using pimo::testing::spinUntil;
using pimo::widget::CoalescedReloads;

namespace {

// The spacing is checked by the order of events: a timer of the full spacing, started with the
// first request, has not fired when a first request after a quiet spell is served; a second
// request is served no sooner than the spacing after the first (a lower bound that a slow machine
// only raises).
TEST(CoalescedReloadsTest, TheFirstReloadIsServedAtOnceAndTheNextAfterTheSpacing) {
    QElapsedTimer clock;
    clock.start();
    struct Served {
        QString kind;
        qint64 at = 0;
        bool spacingTimerRunning = false;
    };
    std::vector<Served> served;
    QTimer spacing;
    spacing.setSingleShot(true);
    spacing.setTimerType(Qt::PreciseTimer);
    CoalescedReloads reloads([&](const QString& kind) {
        served.push_back({kind, clock.elapsed(), spacing.isActive()});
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
    EXPECT_GE(served[1].at - served[0].at, CoalescedReloads::kSpacingMilliseconds - 1);
}

}  // namespace
