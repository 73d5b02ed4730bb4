#pragma once

#include <any>
#include <functional>
#include <map>
#include <string>

#include "platform/MainThreadExecutor.h"
#include "platform/ObserverList.h"
#include "platform/Subscription.h"

namespace pimo::platform {

struct Notification {
    std::string name;
    std::any object;
    std::map<std::string, std::any> userInfo;
};

// Broadcasts named notifications inside the process. Safe to use from any thread.
class NotificationCenter {
public:
    // Observes every notification called `name`. Without a queue the observer runs on the posting
    // thread before post returns; with one it runs there later.
    Subscription addObserver(std::string name, std::function<void(const Notification&)> observer,
                             MainThreadExecutor* queue = nullptr);
    void post(const Notification& notification) const;

private:
    ObserverList<const Notification&> observers_;
};

}  // namespace pimo::platform
