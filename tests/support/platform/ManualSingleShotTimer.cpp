#include "tests/support/platform/ManualSingleShotTimer.h"

namespace pimo::platform {

void ManualSingleShotTimer::start(std::chrono::milliseconds interval, std::function<void()> action) {
    deadline_ = now_ + interval;
    action_ = std::move(action);
}

void ManualSingleShotTimer::stop() { deadline_.reset(); }

void ManualSingleShotTimer::advance(std::chrono::milliseconds by) {
    const auto target = now_ + by;
    while (deadline_ && *deadline_ <= target) {
        now_ = *deadline_;
        deadline_.reset();
        const auto action = action_;
        if (action) action();
    }
    now_ = target;
}

}  // namespace pimo::platform
