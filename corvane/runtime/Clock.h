#pragma once

#include <atomic>

#include "corvane/runtime/Date.h"

namespace corvane {

// Where "now" comes from, so tests can make instants equal or distinct on demand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    // The process-wide wall clock; never destroyed, so late threads may still read it.
    static Clock& shared();
};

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
