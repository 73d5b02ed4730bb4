#include "corvane/runtime/DeadlineTimer.h"

#include <vector>

namespace corvane {
namespace {

using SteadyClock = std::chrono::steady_clock;

// `after` from now, or the clock's end when that lies beyond it.
SteadyClock::time_point deadlineAfter(std::chrono::nanoseconds after) {
    const auto now = SteadyClock::now();
    if (after >= SteadyClock::time_point::max() - now) return SteadyClock::time_point::max();
    return now + std::chrono::duration_cast<SteadyClock::duration>(after);
}

}  // namespace

DeadlineTimer::Armed::~Armed() {
    std::lock_guard lock(timer_.mutex_);
    timer_.entries_.erase(entry_);
}

bool DeadlineTimer::Armed::fired() const {
    std::lock_guard lock(timer_.mutex_);
    return entry_->fired;
}

DeadlineTimer::DeadlineTimer() : thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

DeadlineTimer::~DeadlineTimer() {
    thread_.request_stop();
    thread_.join();
}

DeadlineTimer::Armed DeadlineTimer::arm(std::chrono::nanoseconds after, std::stop_source source) {
    std::list<Entry>::iterator entry;
    {
        std::lock_guard lock(mutex_);
        entry = entries_.insert(entries_.end(), Entry{deadlineAfter(after), std::move(source)});
        ++armings_;
    }
    changed_.notify_all();
    return Armed(*this, entry);
}

void DeadlineTimer::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const auto now = SteadyClock::now();
        auto next = SteadyClock::time_point::max();
        std::vector<std::stop_source> due;
        for (auto& entry : entries_) {
            if (entry.fired) continue;
            if (entry.deadline <= now) {
                entry.fired = true;
                due.push_back(entry.source);
            } else {
                next = std::min(next, entry.deadline);
            }
        }
        if (!due.empty()) {
            // Stop callbacks run here; outside the lock, so they may arm or disarm deadlines.
            lock.unlock();
            for (auto& source : due) source.request_stop();
            lock.lock();
            continue;
        }
        const auto seen = armings_;
        const auto armed = [&] { return armings_ != seen; };
        if (next == SteadyClock::time_point::max()) {
            changed_.wait(lock, stop, armed);
        } else {
            changed_.wait_until(lock, stop, next, armed);
        }
    }
}

}  // namespace corvane
