#include "app/agent/TimerTaskSummary.h"

#include "app/agent/AgentLLMUserFacingError.h"
#include "corvane/base/Text.h"

namespace pimo::TimerTaskSummary {

std::string summarize(std::string_view answer, std::size_t limit) {
    const std::string trimmed = corvane::text::trimWhitespaceAndNewlines(answer);
    if (trimmed.empty()) return std::string(kDoneWithoutText);
    return corvane::text::prefix(trimmed, limit);
}

TimerTaskResult collect(corvane::Stream<corvane::AgentStep> steps) {
    TimerTaskResult result;
    while (auto step = steps.next()) {
        if (const auto* completed = step->as<corvane::AgentStep::Completed>()) {
            result.summary = summarize(completed->result.answer);
        }
    }
    if (const auto error = steps.error())
        return {AgentLLMUserFacingError::userFacingMessage(*error), true, error->isAgentCancelled()};
    return result;
}

}  // namespace pimo::TimerTaskSummary
