#pragma once

#include <atomic>

#include "corvane/base/Clock.h"

namespace corvane {

// A clock that only moves when told to; safe to read and move from several threads.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{}) : seconds_(start.secondsSinceReferenceDate) {}
    Date now() const override { return Date{seconds_.load()}; }
    void set(Date d) { seconds_.store(d.secondsSinceReferenceDate); }
    void advance(double seconds);

private:
    std::atomic<double> seconds_;
};

}  // namespace corvane
