#include "platform/NotificationCenter.h"

#include <atomic>
#include <memory>

namespace pimo::platform {

Subscription NotificationCenter::addObserver(std::string name, std::function<void(const Notification&)> observer,
                                             MainThreadExecutor* queue) {
    // A delivery already queued when the observation ends is dropped, so an observer that stopped
    // observing is never called afterwards.
    auto observing = std::make_shared<std::atomic<bool>>(true);
    auto shared = std::make_shared<std::function<void(const Notification&)>>(std::move(observer));
    auto inner = std::make_shared<Subscription>(
        observers_.add([name = std::move(name), shared, queue, observing](const Notification& notification) {
            if (notification.name != name) return;
            if (!queue) {
                (*shared)(notification);
                return;
            }
            queue->post([shared, observing, copy = notification] {
                if (observing->load()) (*shared)(copy);
            });
        }));
    return Subscription([inner, observing] {
        observing->store(false);
        inner->cancel();
    });
}

void NotificationCenter::post(const Notification& notification) const { observers_.notify(notification); }

}  // namespace pimo::platform
