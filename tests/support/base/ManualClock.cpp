#include "tests/support/base/ManualClock.h"

namespace corvane {

void ManualClock::advance(double seconds) {
    double current = seconds_.load();
    while (!seconds_.compare_exchange_weak(current, current + seconds)) {
    }
}

}  // namespace corvane
