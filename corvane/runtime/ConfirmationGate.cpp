#include "corvane/runtime/ConfirmationGate.h"

#include <algorithm>

#include "corvane/base/Uuid.h"

namespace corvane {

struct ConfirmationGate::Waiter {
    Request request;
    std::optional<bool> answer;  // guarded by the gate's mutex
};

namespace {

void notify(const std::vector<ConfirmationGate::Observer>& observers,
            const std::optional<ConfirmationGate::Request>& request) {
    for (const auto& observer : observers) observer(request);
}

}  // namespace

ConfirmationGate::ConfirmationGate(std::stop_token closed) : closed_(std::move(closed)) {}

std::vector<ConfirmationGate::Observer> ConfirmationGate::observersLocked() const {
    std::vector<Observer> copies;
    copies.reserve(observers_.size());
    for (const auto& [id, observer] : observers_) copies.push_back(observer);
    return copies;
}

bool ConfirmationGate::request(std::string toolName, std::string message, std::string title,
                               std::string confirmActionLabel, bool isDestructive, std::stop_token stop) {
    auto waiter =
        std::make_shared<Waiter>(Waiter{Request{makeUuidString(), std::move(toolName), std::move(message),
                                                std::move(title), std::move(confirmActionLabel), isDestructive},
                                        std::nullopt});
    std::vector<Observer> toNotify;
    {
        std::lock_guard lock(mutex_);
        if (closed_.stop_requested() || stop.stop_requested()) return false;
        queue_.push_back(waiter);
        if (queue_.size() == 1) toNotify = observersLocked();
    }
    notify(toNotify, waiter->request);

    std::unique_lock lock(mutex_);
    auto isAnswered = [&] { return waiter->answer.has_value(); };
    if (!answered_.wait(lock, stop, isAnswered)) {
        lock.unlock();
        withdraw(waiter);
        lock.lock();
        answered_.wait(lock, isAnswered);  // a resolver that took it first answers at once
    }
    return *waiter->answer;
}

void ConfirmationGate::resolve(bool approved) { resolveHead(std::nullopt, approved); }

bool ConfirmationGate::resolve(std::string_view requestId, bool approved) { return resolveHead(requestId, approved); }

bool ConfirmationGate::resolveHead(std::optional<std::string_view> requestId, bool approved) {
    std::shared_ptr<Waiter> head;
    std::optional<Request> next;
    std::vector<Observer> toNotify;
    {
        std::lock_guard lock(mutex_);
        if (requestId && (queue_.empty() || queue_.front()->request.id != *requestId)) return false;
        if (!queue_.empty()) {
            head = queue_.front();
            queue_.pop_front();
        }
        if (!queue_.empty()) next = queue_.front()->request;
        toNotify = observersLocked();
    }
    if (next) {
        answer(head, approved);
        notify(toNotify, next);
        return true;
    }
    notify(toNotify, std::nullopt);
    if (head) answer(head, approved);
    return head != nullptr;
}

void ConfirmationGate::declineAll() {
    std::deque<std::shared_ptr<Waiter>> declined;
    std::vector<Observer> toNotify;
    {
        std::lock_guard lock(mutex_);
        declined.swap(queue_);
        toNotify = observersLocked();
    }
    notify(toNotify, std::nullopt);
    for (const auto& waiter : declined) answer(waiter, false);
}

std::optional<ConfirmationGate::Request> ConfirmationGate::pending() const {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    return queue_.front()->request;
}

std::size_t ConfirmationGate::waitingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::string ConfirmationGate::addObserver(Observer observer) {
    auto id = makeUuidString();
    std::lock_guard lock(mutex_);
    observers_.emplace(id, std::move(observer));
    return id;
}

void ConfirmationGate::removeObserver(const std::string& id) {
    decltype(observers_)::node_type removed;  // released after the lock, with whatever it captured
    std::lock_guard lock(mutex_);
    removed = observers_.extract(id);
}

void ConfirmationGate::answer(const std::shared_ptr<Waiter>& waiter, bool approved) {
    {
        std::lock_guard lock(mutex_);
        waiter->answer = approved;
    }
    answered_.notify_all();
}

void ConfirmationGate::withdraw(const std::shared_ptr<Waiter>& waiter) {
    bool wasHead = false;
    std::optional<Request> next;
    std::vector<Observer> toNotify;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(queue_.begin(), queue_.end(), waiter);
        if (it == queue_.end()) return;  // already taken by resolve() or declineAll()
        wasHead = it == queue_.begin();
        queue_.erase(it);
        if (wasHead) {
            if (!queue_.empty()) next = queue_.front()->request;
            toNotify = observersLocked();
        }
    }
    notify(toNotify, next);
    answer(waiter, false);
}

}  // namespace corvane
