#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Subscription.h"

namespace pimo::platform {

// Observers that can be added, removed and called from any thread. Observers are called outside the
// list's lock, so an observer may add or remove observers; one removed while a notification is
// under way may still receive that notification. A subscription may outlive the list.
template <class... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    Subscription add(Observer observer) {
        std::uint64_t id;
        {
            std::lock_guard guard(shared_->mutex);
            id = shared_->nextId++;
            shared_->observers.emplace(id, std::move(observer));
        }
        return Subscription([weak = std::weak_ptr<Shared>(shared_), id] {
            if (auto shared = weak.lock()) {
                std::lock_guard guard(shared->mutex);
                shared->observers.erase(id);
            }
        });
    }

    void notify(Args... args) const {
        std::vector<Observer> current;
        {
            std::lock_guard guard(shared_->mutex);
            for (const auto& [id, observer] : shared_->observers) current.push_back(observer);
        }
        for (const auto& observer : current) observer(args...);
    }

private:
    struct Shared {
        std::mutex mutex;
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, Observer> observers;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace pimo::platform
