#include "tests/support/platform/ManualMainThreadExecutor.h"

namespace pimo::platform {

void ManualMainThreadExecutor::post(std::function<void()> task) {
    {
        std::lock_guard guard(mutex_);
        queue_.push_back(std::move(task));
    }
    posted_.notify_all();
}

std::size_t ManualMainThreadExecutor::runPending() {
    std::size_t count = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard guard(mutex_);
            if (queue_.empty()) return count;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
        ++count;
    }
}

bool ManualMainThreadExecutor::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runPending();
        if (condition()) return true;
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return condition();
    }
}

}  // namespace pimo::platform
