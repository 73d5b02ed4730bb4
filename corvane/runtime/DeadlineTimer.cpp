#include "corvane/runtime/DeadlineTimer.h"

#include <pthread.h>

#include <optional>

namespace corvane {
namespace {

using SteadyClock = std::chrono::steady_clock;

// `after` from now, or nothing when that lies beyond the clock's range.
std::optional<SteadyClock::time_point> deadlineAfter(std::chrono::nanoseconds after) {
    const auto now = SteadyClock::now();
    if (after >= SteadyClock::time_point::max() - now) return std::nullopt;
    return now + std::chrono::duration_cast<SteadyClock::duration>(after);
}

}  // namespace

DeadlineTimer::Armed::Armed(DeadlineTimer& timer, std::chrono::nanoseconds after, std::stop_source source)
    : timer_(timer), source_(std::move(source)) {
    if (const auto deadline = deadlineAfter(after)) timer_.enqueue(*this, *deadline);
}

DeadlineTimer::Armed::~Armed() { timer_.disarm(*this); }

bool DeadlineTimer::Armed::fired() const {
    std::lock_guard lock(timer_.mutex_);
    return fired_;
}

DeadlineTimer::DeadlineTimer() : thread_([this] { run(); }) {}

DeadlineTimer::~DeadlineTimer() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

DeadlineTimer& DeadlineTimer::shared() {
    static auto* timer = new DeadlineTimer();
    return *timer;
}

DeadlineTimer::Armed DeadlineTimer::arm(std::chrono::nanoseconds after, std::stop_source source) {
    return Armed(*this, after, std::move(source));
}

void DeadlineTimer::enqueue(Armed& armed, SteadyClock::time_point deadline) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        armed.queued_ = queue_.emplace(deadline, &armed);
        armed.isQueued_ = true;
        // The thread sleeps until an earlier deadline, or is awake and looks at the queue before it
        // sleeps again: only a deadline before the one it sleeps for needs to wake it.
        wake = deadline < waitingUntil_;
    }
    if (wake) changed_.notify_one();
}

void DeadlineTimer::disarm(Armed& armed) {
    std::unique_lock lock(mutex_);
    if (armed.isQueued_) {
        queue_.erase(armed.queued_);
        armed.isQueued_ = false;
    }
    // The thread sleeping for this deadline wakes up for nothing and sleeps again; waking it now
    // would cost more. A stop request running on the timer's thread is waited for, unless the
    // request is what disarms it.
    if (thread_.get_id() != std::this_thread::get_id()) fireEnded_.wait(lock, [&] { return firing_ != &armed; });
}

void DeadlineTimer::run() {
    pthread_setname_np(pthread_self(), "corvane-timer");
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (!queue_.empty() && queue_.begin()->first <= SteadyClock::now()) {
            fire(lock);
            continue;
        }
        if (queue_.empty()) {
            waitingUntil_ = SteadyClock::time_point::max();
            changed_.wait(lock);
        } else {
            waitingUntil_ = queue_.begin()->first;
            changed_.wait_until(lock, waitingUntil_);
        }
        waitingUntil_ = SteadyClock::time_point::min();
    }
}

// Takes the first deadline off the queue and asks its source to stop, without the lock held.
void DeadlineTimer::fire(std::unique_lock<std::mutex>& lock) {
    auto& armed = *queue_.begin()->second;
    queue_.erase(queue_.begin());
    armed.isQueued_ = false;
    armed.fired_ = true;
    firing_ = &armed;
    lock.unlock();
    armed.source_.request_stop();
    lock.lock();
    firing_ = nullptr;
    fireEnded_.notify_all();
}

}  // namespace corvane
