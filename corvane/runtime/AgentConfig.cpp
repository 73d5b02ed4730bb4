#include "corvane/runtime/AgentConfig.h"

#include <algorithm>
#include <cmath>

namespace corvane {

AgentConfig::AgentConfig(std::string systemPrompt, std::int64_t maxSteps, double toolTimeoutSeconds,
                         LLMConfig llmConfig, std::shared_ptr<FinalAnswerValidator> finalAnswerValidator,
                         std::int64_t maxValidationRetries, std::shared_ptr<MessageSanitizer> messageSanitizer)
    : systemPrompt(std::move(systemPrompt)),
      maxSteps(maxSteps),
      toolTimeoutSeconds(toolTimeoutSeconds),
      llmConfig(std::move(llmConfig)),
      finalAnswerValidator(std::move(finalAnswerValidator)),
      maxValidationRetries(maxValidationRetries),
      messageSanitizer(std::move(messageSanitizer)) {}

std::chrono::nanoseconds AgentConfig::toolTimeoutFromSeconds(double seconds) {
    double bounded = std::isnan(seconds) ? kMaxToolTimeoutSeconds : std::clamp(seconds, 0.0, kMaxToolTimeoutSeconds);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(bounded * 1e9));
}

}  // namespace corvane
