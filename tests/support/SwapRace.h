#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace pimo::testing {

// Runs `swap` over and over on a thread of its own while `round` runs with the round's number,
// until each has run at least `rounds` times: a race whose length is counted in work done, so a busy
// machine runs it as long as a calm one. Only a hang ends it earlier; false then.
inline bool raceAgainstSwaps(int rounds, const std::function<void()>& swap, const std::function<void(int)>& round) {
    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!done) {
            swap();
            ++swaps;
        }
    });
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int ran = 0;
    while ((ran < rounds || swaps < rounds) && std::chrono::steady_clock::now() < hang) round(ran++);
    done = true;
    swapper.join();
    return ran >= rounds && swaps >= rounds;
}

}  // namespace pimo::testing
