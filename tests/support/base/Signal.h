#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

// A one-shot event between test threads. Every wait is bounded, so a bug fails the test instead of
// hanging it.
class Signal {
public:
    static constexpr auto kBound = std::chrono::seconds(5);

    void notify() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }

    bool isSet() const {
        std::lock_guard lock(mutex_);
        return set_;
    }

    // True when the event happened within the bound.
    bool wait() const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return set_; });
    }

    // Waits until `stop` is requested, within the bound; what a tool that honours its stop token does.
    static bool waitForStop(std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait_for(lock, stop, kBound, [] { return false; });
        return stop.stop_requested();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};
