#pragma once

#include <functional>
#include <memory>

namespace pimo::platform {

// Runs work on the application's main thread, later and in the order it was posted. Services that
// live on the main thread use it to come back from background work.
class MainThreadExecutor {
public:
    virtual ~MainThreadExecutor() = default;

    // Callable from any thread; never runs `task` before returning.
    virtual void post(std::function<void()> task) = 0;

    // Posts `task`, which then runs only if `owner` still lives: how a service that may be destroyed
    // comes back from its background work. Callable from any thread.
    void postWhileAlive(std::weak_ptr<const void> owner, std::function<void()> task) {
        post([owner = std::move(owner), task = std::move(task)] {
            if (!owner.expired()) task();
        });
    }
};

}  // namespace pimo::platform
