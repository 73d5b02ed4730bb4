#pragma once

#include <chrono>
#include <functional>

namespace pimo::platform {

// A restartable one-shot timer on the main thread: after start, `action` runs once when `interval`
// has passed, unless the timer is started again (which restarts the wait with the new action) or
// stopped first. This is how bursts of events are debounced.
class SingleShotTimer {
public:
    virtual ~SingleShotTimer() = default;

    virtual void start(std::chrono::milliseconds interval, std::function<void()> action) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

}  // namespace pimo::platform
