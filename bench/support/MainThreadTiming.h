#pragma once

#include <chrono>
#include <functional>

#include "platform/MainThreadExecutor.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"

namespace pimo::bench {

// The benchmark's thread plays the main thread: posted tasks run on it when it waits in runUntil,
// and every step run on it is timed.
class TimedMainThread final : public platform::MainThreadExecutor {
public:
    using Clock = std::chrono::steady_clock;

    void post(std::function<void()> task) override;
    // Runs posted tasks until `condition` holds; false when `bound` passed first.
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound);
    // Runs `step` now, as one step of the main thread.
    void timed(const std::function<void()>& step);

    // The longest step so far.
    Clock::duration longestStep() const { return longestStep_; }

private:
    platform::ManualMainThreadExecutor queue_;
    Clock::duration longestStep_{};
};

// Processor time of the whole process, all threads, in milliseconds: what a loaded machine does not
// distort the way it distorts wall time.
double processMilliseconds();

}  // namespace pimo::bench
