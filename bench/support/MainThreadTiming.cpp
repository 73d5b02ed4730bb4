#include "bench/support/MainThreadTiming.h"

#include <time.h>

#include <algorithm>

namespace pimo::bench {

void TimedMainThread::post(std::function<void()> task) {
    queue_.post([this, task = std::move(task)] { timed(task); });
}

bool TimedMainThread::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    return queue_.runUntil(condition, bound);
}

void TimedMainThread::timed(const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    longestStep_ = std::max(longestStep_, Clock::now() - start);
}

double processMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace pimo::bench
