#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvane/runtime/AgentStepSnapshot.h"
#include "corvane/runtime/LLMTokenUsage.h"

namespace corvane {

// What a finished run reports; the payload of the run's completed step.
struct AgentResult {
    std::string answer;
    std::vector<AgentStepSnapshot> steps{};
    double elapsedSeconds = 0;
    bool wasCancelled = false;  // whether the context was cancelled when the run completed
    std::optional<LLMTokenUsage> tokenUsage = std::nullopt;

    bool operator==(const AgentResult&) const = default;
};

}  // namespace corvane
