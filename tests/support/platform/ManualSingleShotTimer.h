#pragma once

#include <optional>

#include "platform/SingleShotTimer.h"

namespace pimo::platform {

// A SingleShotTimer on a virtual clock for tests: time moves only by advance(), which runs the
// action when its moment is reached, on the test's thread.
class ManualSingleShotTimer final : public SingleShotTimer {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> action) override;
    void stop() override;
    bool isActive() const override { return deadline_.has_value(); }

    // Moves the virtual clock forward, firing the action at its moment (an action that starts the
    // timer again may fire again within the same advance).
    void advance(std::chrono::milliseconds by);
    // The virtual time since this timer was made.
    std::chrono::milliseconds now() const { return now_; }

private:
    std::chrono::milliseconds now_{0};
    std::optional<std::chrono::milliseconds> deadline_;
    std::function<void()> action_;
};

}  // namespace pimo::platform
