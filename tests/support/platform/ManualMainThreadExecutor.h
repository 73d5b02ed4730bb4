#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/MainThreadExecutor.h"

namespace pimo::platform {

// A main thread for tests: posted tasks wait in a queue until the test runs them on its own thread.
class ManualMainThreadExecutor final : public MainThreadExecutor {
public:
    void post(std::function<void()> task) override;

    // Runs the queued tasks, and those they post, until the queue is empty; returns how many ran.
    std::size_t runPending();
    // Runs tasks as they arrive until `condition` holds; false when `timeout` passed first.
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace pimo::platform
