#pragma once

#include "platform/MainThreadExecutor.h"

namespace pimo::platform {

// Posts to the thread of the QCoreApplication through a queued call. Tasks posted while no
// application object exists are dropped with a logged error.
class QtMainThreadExecutor final : public MainThreadExecutor {
public:
    void post(std::function<void()> task) override;
};

}  // namespace pimo::platform
