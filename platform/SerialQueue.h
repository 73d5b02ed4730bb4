#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace pimo::platform {

// Runs work items one at a time, in the order they were submitted, on one worker thread of its own.
// Submitting never waits for the work. Safe to use from any thread.
class SerialQueue {
public:
    // `threadName` is shown in debuggers (its first 15 bytes).
    explicit SerialQueue(std::string threadName);
    // Runs what is still queued, then ends the worker thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // An exception that escapes `work` is logged and the queue goes on with the next item.
    void async(std::function<void()> work);

    // Waits until every item submitted before the call has run, or `limit` has passed. True when
    // the queue ran dry in time. For orderly shutdown and tests.
    bool waitUntilIdle(std::chrono::milliseconds limit) const;

private:
    void drain();
    void runOne(std::function<void()>& work) const;

    std::string threadName_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::function<void()>> items_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;  // last: starts once everything it uses exists
};

}  // namespace pimo::platform
