#include "platform/QtSingleShotTimer.h"

namespace pimo::platform {

QtSingleShotTimer::QtSingleShotTimer() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // The action may start the timer again, which replaces action_.
        const auto action = action_;
        if (action) action();
    });
}

void QtSingleShotTimer::start(std::chrono::milliseconds interval, std::function<void()> action) {
    action_ = std::move(action);
    timer_.start(interval);
}

void QtSingleShotTimer::stop() { timer_.stop(); }

bool QtSingleShotTimer::isActive() const { return timer_.isActive(); }

}  // namespace pimo::platform
