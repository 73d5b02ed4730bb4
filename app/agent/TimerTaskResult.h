#pragma once

#include <string>

namespace pimo {

// How a timer task, the handoff run's background run, ended: a short summary of its final answer,
// or the user-facing text of its failure with `failed` set; `cancelled` too when the run was
// stopped instead of ending by itself. A timed task (runEphemeral) records its run in the same
// shape, through ScheduledRunOutcome.
struct TimerTaskResult {
    std::string summary;
    bool failed = false;
    bool cancelled = false;

    bool operator==(const TimerTaskResult&) const = default;
};

}  // namespace pimo
