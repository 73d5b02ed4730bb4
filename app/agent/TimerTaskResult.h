#pragma once

#include <string>

namespace pimo {

// How a timer task ended: a short summary of its final answer, or the user-facing text of its
// failure with `failed` set.
struct TimerTaskResult {
    std::string summary;
    bool failed = false;

    bool operator==(const TimerTaskResult&) const = default;
};

}  // namespace pimo
