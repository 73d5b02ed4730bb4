#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "corvane/clients/Sleeper.h"

namespace corvane::testing {

// Records each delay it is asked for and returns at once, so retry tests run without waiting.
class RecordingSleeper final : public Sleeper {
public:
    void sleepFor(std::chrono::duration<double> duration, std::stop_token) const override {
        std::lock_guard lock(mutex_);
        delays_.push_back(duration.count());
    }

    std::vector<double> delays() const {
        std::lock_guard lock(mutex_);
        return delays_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<double> delays_;
};

}  // namespace corvane::testing
