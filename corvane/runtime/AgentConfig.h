#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "corvane/runtime/FinalAnswerValidator.h"
#include "corvane/runtime/LLMConfig.h"
#include "corvane/runtime/MessageSanitizer.h"

namespace corvane {

// The settings of a runner; a value that every run copies. There are no defaults: each of the
// seven fields is given at construction, and each can be read and replaced afterwards.
struct AgentConfig {
    // The longest a tool call may run: a week.
    static constexpr double kMaxToolTimeoutSeconds = 7 * 24 * 60 * 60;

    AgentConfig(std::string systemPrompt, std::int64_t maxSteps, double toolTimeoutSeconds, LLMConfig llmConfig,
                std::shared_ptr<FinalAnswerValidator> finalAnswerValidator, std::int64_t maxValidationRetries,
                std::shared_ptr<MessageSanitizer> messageSanitizer);

    std::string systemPrompt;
    std::int64_t maxSteps;
    double toolTimeoutSeconds;
    LLMConfig llmConfig;
    std::shared_ptr<FinalAnswerValidator> finalAnswerValidator;  // never null
    std::int64_t maxValidationRetries;
    std::shared_ptr<MessageSanitizer> messageSanitizer;  // never null

    // The time-out of one tool call, made safe to wait on: a negative value counts as 0, a value
    // above kMaxToolTimeoutSeconds (infinity included) as that maximum, and NaN (no usable limit)
    // also as the maximum, so a tool is never reported as timed out while it still works.
    std::chrono::nanoseconds toolTimeout() const { return toolTimeoutFromSeconds(toolTimeoutSeconds); }
    static std::chrono::nanoseconds toolTimeoutFromSeconds(double seconds);
};

}  // namespace corvane
