#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pimo::bench {

// Threads started once and kept: run() hands each of them one part of a job and does part 0 on the
// calling thread, so that a floor measured with them pays for no thread being started.
class WorkerThreads {
public:
    // `count` threads in all, the calling thread of run() among them.
    explicit WorkerThreads(std::size_t count);
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    std::size_t count() const { return helpers_.size() + 1; }

    // Calls `part(i)` for every i below count(), each on its own thread, and returns when all did.
    void run(const std::function<void(std::size_t)>& part);

private:
    void serve(std::size_t index);

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t generation_ = 0;  // advanced by each run
    std::size_t unfinished_ = 0;  // helpers still on the current job
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace pimo::bench
