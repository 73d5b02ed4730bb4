#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

namespace pimo::testing {

inline constexpr auto kPumpBound = std::chrono::seconds(10);

// Runs the Qt event loop of the test's main thread until `condition` holds; false when the bound
// passed first.
inline bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = kPumpBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace pimo::testing
