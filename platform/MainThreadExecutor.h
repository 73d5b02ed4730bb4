#pragma once

#include <functional>

namespace pimo::platform {

// Runs work on the application's main thread, later and in the order it was posted. Services that
// live on the main thread use it to come back from background work.
class MainThreadExecutor {
public:
    virtual ~MainThreadExecutor() = default;

    // Callable from any thread; never runs `task` before returning.
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace pimo::platform
