#pragma once

#include <chrono>
#include <stop_token>

namespace corvane {

// Waits between request attempts. Injected so that tests can record the delays instead of
// spending them.
class Sleeper {
public:
    virtual ~Sleeper() = default;

    // Waits `duration`, or less when `stop` fires first.
    virtual void sleepFor(std::chrono::duration<double> duration, std::stop_token stop) const = 0;

    // Really waits, on the calling thread. Never destroyed.
    static const Sleeper& system();
};

}  // namespace corvane
