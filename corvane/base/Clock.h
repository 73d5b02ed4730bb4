#pragma once

#include "corvane/base/Date.h"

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

}  // namespace corvane
