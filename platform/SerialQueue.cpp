#include "platform/SerialQueue.h"

#include <pthread.h>

#include "corvane/base/ExceptionText.h"
#include "corvane/base/Logger.h"

namespace pimo::platform {

SerialQueue::SerialQueue(std::string threadName) : threadName_(std::move(threadName)), worker_([this] { drain(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    changed_.notify_all();
}

bool SerialQueue::waitUntilIdle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return items_.empty() && !busy_; });
}

void SerialQueue::drain() {
    pthread_setname_np(pthread_self(), threadName_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !items_.empty(); });
        if (items_.empty()) return;  // stopping, and nothing is left to run
        auto work = std::move(items_.front());
        items_.pop_front();
        busy_ = true;
        lock.unlock();
        runOne(work);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

// Destroys the item's captures before the queue counts as idle again.
void SerialQueue::runOne(std::function<void()>& work) const {
    try {
        auto item = std::move(work);
        item();
    } catch (...) {
        corvane::Logger("com.kestrow.pimo", "serial-queue")
            .fault("work item on " + threadName_ +
                   " ended by an exception: " + corvane::exceptionText(std::current_exception()));
    }
}

}  // namespace pimo::platform
