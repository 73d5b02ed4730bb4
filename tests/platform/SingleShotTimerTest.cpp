#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <vector>

#include "platform/QtSingleShotTimer.h"
#include "tests/support/platform/ManualSingleShotTimer.h"

using namespace pimo::platform;
using namespace std::chrono_literals;

TEST(SingleShotTimerTest, ManualTimerFiresOnceAtTheLastRestartsMoment) {
    ManualSingleShotTimer timer;
    std::vector<std::chrono::milliseconds> fired;
    const auto record = [&] { fired.push_back(timer.now()); };

    timer.start(350ms, record);
    timer.advance(100ms);
    timer.start(350ms, record);  // restarts the wait
    timer.advance(349ms);
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(timer.isActive());
    timer.advance(10ms);
    EXPECT_EQ(fired, std::vector{450ms});
    EXPECT_FALSE(timer.isActive());
    timer.advance(1000ms);
    EXPECT_EQ(fired.size(), 1u) << "a single-shot timer fires once";

    timer.start(50ms, record);
    timer.stop();
    timer.advance(100ms);
    EXPECT_EQ(fired.size(), 1u);

    int rounds = 0;
    std::function<void()> again = [&] {
        if (++rounds < 3) timer.start(10ms, again);
    };
    timer.start(10ms, again);
    timer.advance(100ms);
    EXPECT_EQ(rounds, 3) << "an action may start the timer again within one advance";
}

TEST(SingleShotTimerTest, QtTimerFiresOnceAfterTheLastRestart) {
    QtSingleShotTimer timer;
    int fired = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 firedAt = -1;
    timer.start(200ms, [&] { ++fired; });
    timer.start(60ms, [&] {
        ++fired;
        firedAt = clock.elapsed();
    });
    QDeadlineTimer deadline(5000);
    while (fired == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(firedAt, 60);
    EXPECT_FALSE(timer.isActive());

    QDeadlineTimer settle(300);  // long past the replaced 200 ms
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(fired, 1) << "a restart replaces the earlier action";
}
