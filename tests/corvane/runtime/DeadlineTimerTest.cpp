#include "corvane/runtime/DeadlineTimer.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/base/Signal.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

using HeldDeadline = std::unique_ptr<DeadlineTimer::Armed>;
using OnStop = std::stop_callback<std::function<void()>>;

// A handle that a test can disarm at a moment of its choosing.
HeldDeadline armHeld(DeadlineTimer& timer, std::chrono::nanoseconds after, std::stop_source source) {
    return HeldDeadline(new DeadlineTimer::Armed(timer.arm(after, std::move(source))));
}

// What the stop requests of several deadlines did, in the order they did it.
class StopRequestLog {
public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> list() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace

// The thread sleeps until the later deadline armed first; the earlier one armed then wakes it.
TEST(DeadlineTimerTest, AnArmedDeadlineStopsItsSourceOnceItsTimeIsUp) {
    DeadlineTimer own;
    for (auto* timer : {&own, &DeadlineTimer::shared()}) {
        SCOPED_TRACE(timer == &own ? "a timer of its own" : "the shared timer");
        std::stop_source later, source;
        Signal stopped;
        OnStop onStop(source.get_token(), [&] { stopped.notify(); });
        {
            const auto sleepsFor = timer->arm(1h, later);
            const auto armed = timer->arm(10ms, source);

            ASSERT_TRUE(stopped.wait());
            EXPECT_TRUE(armed.fired());
            EXPECT_FALSE(sleepsFor.fired());
        }
        EXPECT_FALSE(later.stop_requested());
    }
    EXPECT_EQ(&DeadlineTimer::shared(), &DeadlineTimer::shared());
}

TEST(DeadlineTimerTest, OnlyTheDeadlineDecidesWhetherItFired) {
    DeadlineTimer timer;
    {
        SCOPED_TRACE("the source stopped by someone else");
        std::stop_source source;
        const auto armed = timer.arm(1h, source);
        source.request_stop();
        EXPECT_FALSE(armed.fired());
    }
    {
        SCOPED_TRACE("disarmed before its time; a later deadline fires after that time");
        // The timer's thread is held in another stop request while the deadline is armed and
        // disarmed: on a busy machine its time could otherwise pass before the disarming.
        std::stop_source holder, disarmed, later;
        Signal holding, release, laterStopped;
        OnStop hold(holder.get_token(), [&] {
            holding.notify();
            release.wait();
        });
        OnStop onStop(later.get_token(), [&] { laterStopped.notify(); });
        const auto held = timer.arm(0ms, holder);
        ASSERT_TRUE(holding.wait());
        armHeld(timer, 10ms, disarmed).reset();
        const auto armed = timer.arm(20ms, later);
        release.notify();
        ASSERT_TRUE(laterStopped.wait());
        EXPECT_FALSE(disarmed.stop_requested());
    }
    {
        SCOPED_TRACE("a deadline beyond the clock's range");
        std::stop_source source;
        const auto armed = timer.arm(std::chrono::nanoseconds::max(), source);
        EXPECT_FALSE(armed.fired());
        EXPECT_FALSE(source.stop_requested());
    }
}

// Deadlines armed in an order of their own, all past by the time the timer's thread gets to them,
// fire in the order of their times, each once, all from that one thread.
TEST(DeadlineTimerTest, DeadlinesFireInTheOrderOfTheirTimesFromOneThread) {
    DeadlineTimer timer;
    std::stop_source holder;
    Signal holding, release;
    OnStop hold(holder.get_token(), [&] {
        holding.notify();
        release.wait();
    });
    const auto held = timer.arm(0ms, holder);
    ASSERT_TRUE(holding.wait());

    StopRequestLog events;
    std::mutex threadsMutex;
    std::set<std::thread::id> threads;
    Signal last;
    const std::vector<int> order{5, 1, 4, 2, 3};
    std::vector<std::stop_source> sources(order.size());
    std::vector<std::unique_ptr<OnStop>> callbacks;
    std::vector<HeldDeadline> armed;
    for (std::size_t i = 0; i < order.size(); ++i) {
        callbacks.push_back(std::make_unique<OnStop>(sources[i].get_token(), [&, number = order[i]] {
            events.add(std::to_string(number));
            std::lock_guard lock(threadsMutex);
            threads.insert(std::this_thread::get_id());
            if (number == 5) last.notify();
        }));
        // Minutes apart, so the moments of arming cannot change their order.
        armed.push_back(armHeld(timer, (order[i] - 10) * 1min, sources[i]));
    }
    release.notify();

    ASSERT_TRUE(last.wait());
    EXPECT_EQ(events.list(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    for (const auto& handle : armed) EXPECT_TRUE(handle->fired());
}

// A handle that goes away while its stop request runs waits for the request to return: nothing of
// the deadline happens after it is disarmed.
TEST(DeadlineTimerTest, DisarmingWaitsForTheStopRequestThatRunsNow) {
    DeadlineTimer timer;
    std::stop_source source;
    Signal entered, release;
    StopRequestLog events;
    OnStop onStop(source.get_token(), [&] {
        entered.notify();
        release.wait();
        events.add("stop request returned");
    });
    auto armed = armHeld(timer, 1ms, source);
    ASSERT_TRUE(entered.wait());

    auto disarming = std::async(std::launch::async, [&] {
        armed.reset();
        events.add("disarmed");
    });
    // Time for a disarming that does not wait to return first and show the fault.
    EXPECT_EQ(disarming.wait_for(50ms), std::future_status::timeout);
    release.notify();
    ASSERT_EQ(disarming.wait_for(Signal::kBound), std::future_status::ready);

    EXPECT_EQ(events.list(), (std::vector<std::string>{"stop request returned", "disarmed"}));
}

// A stop request runs without the timer's lock: its callback may disarm its own deadline and
// another, arm one more, and wait for a lock that a thread holds while it arms and disarms.
TEST(DeadlineTimerTest, StopCallbacksMayUseTheTimerAndLocksThatArmingThreadsHold) {
    DeadlineTimer timer;
    std::mutex held;
    std::unique_lock holding(held);
    std::stop_source source, next;
    HeldDeadline self, other, following;
    Signal entered, nextStopped;
    OnStop onNext(next.get_token(), [&] { nextStopped.notify(); });
    OnStop onStop(source.get_token(), [&] {
        entered.notify();
        std::lock_guard lock(held);
        self.reset();
        other.reset();
        following = armHeld(timer, 0ms, next);  // fires once this callback has returned
    });
    self = armHeld(timer, 1ms, source);
    ASSERT_TRUE(entered.wait());

    // While the callback waits for `held`:
    armHeld(timer, 1h, std::stop_source()).reset();
    other = armHeld(timer, 1h, std::stop_source());
    holding.unlock();

    ASSERT_TRUE(nextStopped.wait());
    std::lock_guard lock(held);
    EXPECT_FALSE(self);
    EXPECT_FALSE(other);
    ASSERT_TRUE(following);
    EXPECT_TRUE(following->fired());
}
