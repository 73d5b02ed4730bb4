#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/base/Signal.h"

using namespace std::chrono_literals;
using pimo::platform::SerialQueue;

TEST(SerialQueueTest, RunsItemsOneAtATimeInSubmissionOrderOffTheCallersThread) {
    SerialQueue queue("serial-test");
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 50; ++i) {
        queue.async([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            if (std::this_thread::get_id() == caller) onCaller = true;
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
    }
    ASSERT_TRUE(queue.waitUntilIdle(5s));
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onCaller);
}

TEST(SerialQueueTest, IdleWaitIsBoundedWhileAnItemRunsAndCoversItsCaptures) {
    SerialQueue queue("serial-test");
    Signal started;
    Signal release;
    auto capture = std::make_shared<int>(1);
    std::weak_ptr<int> watch = capture;
    queue.async([&started, &release, capture = std::move(capture)] {
        started.notify();
        release.wait();
    });
    ASSERT_TRUE(started.wait());
    EXPECT_FALSE(queue.waitUntilIdle(20ms));
    release.notify();
    ASSERT_TRUE(queue.waitUntilIdle(5s));
    EXPECT_TRUE(watch.expired());  // an idle queue holds nothing of the items it ran
}

TEST(SerialQueueTest, AThrowingItemDoesNotStopTheQueue) {
    SerialQueue queue("serial-test");
    std::atomic<bool> ranAfter{false};
    queue.async([] { throw std::runtime_error("boom"); });
    queue.async([&] { ranAfter = true; });
    ASSERT_TRUE(queue.waitUntilIdle(5s));
    EXPECT_TRUE(ranAfter);
}

TEST(SerialQueueTest, DestructionRunsWhatIsStillQueued) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("serial-test");
        Signal release;
        queue.async([&] {
            release.wait();
            ++ran;
        });
        for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
        release.notify();
    }
    EXPECT_EQ(ran.load(), 11);
}
