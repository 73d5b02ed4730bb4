#pragma once

#include <cstddef>

#include "app/agent/TimerTaskResult.h"
#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/ErrorStream.h"

// What a timed task records of its run.
namespace pimo::ScheduledRunOutcome {

inline constexpr std::size_t kSummaryLimit = 300;

// Reads the run's steps to the end on the calling thread (it blocks until the run ends). Each
// completed step sets the summary to its trimmed answer cut to 300 characters ("已完成" when
// blank). A failed step, such as the one an unconfigured agent yields, or a failed end makes the
// outcome failed with the error's text as the summary: a run that never happened is no success.
TimerTaskResult collect(corvane::Stream<corvane::AgentStep> steps);

}  // namespace pimo::ScheduledRunOutcome
