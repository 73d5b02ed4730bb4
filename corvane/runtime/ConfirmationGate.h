#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace corvane {

// Where a tool call that needs the user's consent meets whoever can ask the user. Requests wait
// in arrival order: observers are shown the request at the head of the queue, resolve() answers
// that head and then announces the next one, so no request is ever declined without the user
// having been asked. Observers run on the thread that publishes or resolves, outside the lock,
// and may call back into the gate; one that needs a particular thread must move there itself.
class ConfirmationGate {
public:
    // A question to the user about one tool call, as observers see it.
    struct Request {
        std::string id;  // a fresh random UUID
        std::string toolName;
        std::string message;
        std::string title;
        std::string confirmActionLabel;
        bool isDestructive = false;

        bool operator==(const Request&) const = default;
    };
    // Called with the request that now waits for an answer, or with nothing when none waits.
    using Observer = std::function<void(const std::optional<Request>&)>;

    // Once `closed` is requested, every request is declined at once: the gate of a cancelled run
    // asks nobody.
    explicit ConfirmationGate(std::stop_token closed = {});
    ConfirmationGate(const ConfirmationGate&) = delete;
    ConfirmationGate& operator=(const ConfirmationGate&) = delete;

    // Queues a request and blocks until it is answered: true when the user agreed; false when the
    // user declined, the gate was closed or declineAll() ran. When `stop` is requested before the
    // answer, the request is withdrawn and declined (the next one is announced if it was the head).
    bool request(std::string toolName, std::string message, std::string title, std::string confirmActionLabel,
                 bool isDestructive, std::stop_token stop = {});

    // Answers the request at the head of the queue. When another one waits, it is announced after
    // the answer; otherwise observers are told that nothing waits, before the requester resumes.
    // With nothing queued, observers are still told that nothing waits.
    void resolve(bool approved);
    // Answers the request with this id, only while it is the one shown: a dialog answered late
    // (after its request was withdrawn and the next one announced) must not answer the next one.
    // True when it was answered.
    bool resolve(std::string_view requestId, bool approved);

    // Declines every queued request: observers are told once that nothing waits, then each
    // requester resumes with false.
    void declineAll();

    // The request shown to observers now (the head of the queue), if any.
    std::optional<Request> pending() const;
    // How many requests wait for an answer, the shown one included.
    std::size_t waitingCount() const;

    // The observer is not called for a request that is already pending; it learns of the next
    // announcement. Returns the UUID to remove it with.
    std::string addObserver(Observer observer);
    // Unknown identifiers are ignored.
    void removeObserver(const std::string& id);

private:
    struct Waiter;

    std::vector<Observer> observersLocked() const;
    // Answers the head of the queue, when there is one and it has `requestId` (any id without one).
    bool resolveHead(std::optional<std::string_view> requestId, bool approved);
    void answer(const std::shared_ptr<Waiter>& waiter, bool approved);
    void withdraw(const std::shared_ptr<Waiter>& waiter);

    std::stop_token closed_;
    mutable std::mutex mutex_;
    std::condition_variable_any answered_;
    std::deque<std::shared_ptr<Waiter>> queue_;
    std::map<std::string, Observer> observers_;
};

}  // namespace corvane
