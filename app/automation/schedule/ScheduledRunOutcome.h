#pragma once

#include <cstddef>
#include <optional>

#include "app/agent/TimerTaskResult.h"
#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/Error.h"

namespace pimo {

// What a timed task records of its run, taken from the run's steps as they come. Each completed
// step sets the summary to its trimmed answer cut to 300 characters ("已完成" when blank). A failed
// step, such as the one an unconfigured agent yields, or a failed end makes the outcome failed with
// the error's text as the summary: a run that never happened is no success.
class ScheduledRunOutcome {
public:
    static constexpr std::size_t kSummaryLimit = 300;

    void take(const corvane::AgentStep& step);
    // The run's end: nothing for a normal end, else the error it ended with.
    void end(const std::optional<corvane::Error>& error);

    const TimerTaskResult& result() const { return result_; }
    // Whether the run ended because it was stopped (the agent's cancel), not by a failure of its own.
    bool wasCancelled() const { return cancelled_; }

private:
    TimerTaskResult result_;
    bool cancelled_ = false;
};

}  // namespace pimo
