#pragma once

#include <QTimer>

#include "platform/SingleShotTimer.h"

namespace pimo::platform {

// A SingleShotTimer on the Qt event loop of the thread that makes it.
class QtSingleShotTimer final : public SingleShotTimer {
public:
    QtSingleShotTimer();

    void start(std::chrono::milliseconds interval, std::function<void()> action) override;
    void stop() override;
    bool isActive() const override;

private:
    QTimer timer_;
    std::function<void()> action_;
};

}  // namespace pimo::platform
