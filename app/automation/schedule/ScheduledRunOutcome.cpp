/*
 * Folds a run's steps and its end into one result and a cancel flag.
 */
#include "app/automation/schedule/ScheduledRunOutcome.h"

#include "app/agent/TimerTaskSummary.h"

namespace pimo {

void ScheduledRunOutcome::take(const corvane::AgentStep& step) {
    // A failure sticks: a completed step after it cannot turn the outcome back into a success.
    if (result_.failed) return;
    if (const auto* completed = step.as<corvane::AgentStep::Completed>()) {
        result_.summary = TimerTaskSummary::summarize(completed->result.answer, kSummaryLimit);
    } else if (const auto* failed = step.as<corvane::AgentStep::Failed>()) {
        result_ = {failed->error.description(), true};
    }
}

void ScheduledRunOutcome::end(const std::optional<corvane::Error>& error) {
    if (!error) return;
    result_ = {error->description(), true};
    // Only an error given to end sets the cancel flag; a failed step never does.
    cancelled_ = error->isAgentCancelled();
}

}  // namespace pimo
