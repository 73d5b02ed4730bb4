#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <thread>

#include "platform/QtMainThreadExecutor.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"

using namespace pimo::platform;
using namespace std::chrono_literals;

TEST(MainThreadExecutorTest, QtExecutorRunsPostedWorkOnTheMainThreadInOrder) {
    QtMainThreadExecutor executor;
    std::vector<int> order;
    std::atomic<bool> ranOnMain{true};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            executor.post([&, i] {
                order.push_back(i);
                if (QThread::currentThread() != QCoreApplication::instance()->thread()) ranOnMain = false;
            });
        }
    });
    worker.join();
    EXPECT_TRUE(order.empty()) << "posting must never run the task at once";

    QDeadlineTimer deadline(5000);
    while (order.size() < 3 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(ranOnMain);
}

TEST(MainThreadExecutorTest, ManualExecutorRunsTasksOnlyWhenTold) {
    ManualMainThreadExecutor executor;
    int ran = 0;
    executor.post([&] {
        ++ran;
        executor.post([&] { ++ran; });
    });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(executor.runPending(), 2u);
    EXPECT_EQ(ran, 2);

    std::thread late([&] {
        std::this_thread::sleep_for(20ms);
        executor.post([&] { ++ran; });
    });
    EXPECT_TRUE(executor.runUntil([&] { return ran == 3; }, 5000ms));
    late.join();
    EXPECT_FALSE(executor.runUntil([&] { return ran == 4; }, 30ms));
}
