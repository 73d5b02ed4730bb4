#include "corvane/clients/Sleeper.h"

#include <condition_variable>
#include <mutex>

namespace corvane {
namespace {

class ThreadSleeper final : public Sleeper {
public:
    void sleepFor(std::chrono::duration<double> duration, std::stop_token stop) const override {
        std::mutex mutex;
        std::condition_variable_any wakeUp;
        std::unique_lock lock(mutex);
        wakeUp.wait_for(lock, stop, std::chrono::duration_cast<std::chrono::nanoseconds>(duration),
                        [] { return false; });
    }
};

}  // namespace

const Sleeper& Sleeper::system() {
    static const auto* sleeper = new ThreadSleeper();
    return *sleeper;
}

}  // namespace corvane
