#include "app/automation/schedule/ScheduledRunOutcome.h"

#include "app/agent/TimerTaskSummary.h"

namespace pimo::ScheduledRunOutcome {

TimerTaskResult collect(corvane::Stream<corvane::AgentStep> steps) {
    TimerTaskResult outcome;
    while (auto step = steps.next()) {
        if (outcome.failed) continue;
        if (const auto* completed = step->as<corvane::AgentStep::Completed>()) {
            outcome.summary = TimerTaskSummary::summarize(completed->result.answer, kSummaryLimit);
        } else if (const auto* failed = step->as<corvane::AgentStep::Failed>()) {
            outcome = {failed->error.description(), true};
        }
    }
    if (const auto error = steps.error()) return {error->description(), true};
    return outcome;
}

}  // namespace pimo::ScheduledRunOutcome
