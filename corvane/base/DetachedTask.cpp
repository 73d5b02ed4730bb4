#include "corvane/base/DetachedTask.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "corvane/base/ExceptionText.h"
#include "corvane/base/Logger.h"

namespace corvane {
namespace {

struct LiveTasks {
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t count = 0;
};

// The library's runner log; never destroyed, so a task may still log while the process exits.
const Logger& runnerLog() {
    static const auto* log = new Logger("com.kestrow.corvane", "runner");
    return *log;
}

// Never destroyed: a task may still finish while the process exits.
LiveTasks& liveTasks() {
    static auto* tasks = new LiveTasks();
    return *tasks;
}

// Takes `work` by value so that everything it captured is released before the task counts as done.
void runTask(const std::string& name, std::function<void()> work) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    try {
        work();
    } catch (...) {
        runnerLog().fault("[Corvane] detached task " + name +
                          " ended by an exception: " + exceptionText(std::current_exception()));
    }
}

void taskEnded() {
    auto& tasks = liveTasks();
    std::lock_guard lock(tasks.mutex);
    if (--tasks.count == 0) tasks.allDone.notify_all();
}

}  // namespace

void spawnDetached(std::string name, std::function<void()> work) {
    auto& tasks = liveTasks();
    {
        std::lock_guard lock(tasks.mutex);
        ++tasks.count;
    }
    try {
        std::thread([name = std::move(name), work = std::move(work)]() mutable {
            runTask(name, std::move(work));
            taskEnded();
        }).detach();
    } catch (...) {  // no thread could be started
        taskEnded();
        throw;
    }
}

bool waitForDetachedTasks(std::chrono::milliseconds limit) {
    auto& tasks = liveTasks();
    std::unique_lock lock(tasks.mutex);
    return tasks.allDone.wait_for(lock, limit, [&] { return tasks.count == 0; });
}

std::size_t liveDetachedTaskCount() {
    auto& tasks = liveTasks();
    std::lock_guard lock(tasks.mutex);
    return tasks.count;
}

}  // namespace corvane
