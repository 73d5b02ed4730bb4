#pragma once

#include <cstddef>

#include "app/agent/TimerTaskResult.h"
#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/ErrorStream.h"

// What a timer task, the handoff run's background run, hands back of its run: the trimmed final answer cut to 500
// characters.
namespace pimo::TimerTaskSummary {

inline constexpr std::size_t kSummaryLimit = 500;
inline constexpr std::string_view kDoneWithoutText = "已完成";

// The summary of one final answer: trimmed, "已完成" when nothing remains, else its first `limit`
// characters.
std::string summarize(std::string_view answer, std::size_t limit = kSummaryLimit);

// Reads the run's steps to the end on the calling thread (it blocks until the run ends): the
// summary of the last completed step, empty when none came; on a failed end, the user-facing text
// of the error with `failed` set, and `cancelled` when the run was stopped.
TimerTaskResult collect(corvane::Stream<corvane::AgentStep> steps);

}  // namespace pimo::TimerTaskSummary
