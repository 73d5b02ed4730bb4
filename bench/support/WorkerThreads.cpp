#include "bench/support/WorkerThreads.h"

namespace pimo::bench {

WorkerThreads::WorkerThreads(std::size_t count) {
    for (std::size_t index = 1; index < count; ++index) helpers_.emplace_back([this, index] { serve(index); });
}

WorkerThreads::~WorkerThreads() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void WorkerThreads::run(const std::function<void(std::size_t)>& part) {
    {
        std::lock_guard guard(mutex_);
        job_ = &part;
        ++generation_;
        unfinished_ = helpers_.size();
    }
    changed_.notify_all();
    part(0);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return unfinished_ == 0; });
    job_ = nullptr;
}

void WorkerThreads::serve(std::size_t index) {
    std::size_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        const auto& part = *job_;
        lock.unlock();
        part(index);
        lock.lock();
        if (--unfinished_ == 0) changed_.notify_all();
    }
}

}  // namespace pimo::bench
