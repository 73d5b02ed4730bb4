#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "corvane/runtime/ValidationDecision.h"

namespace corvane {

class AgentContext;

// Lets the embedding application send a final answer back to the model (for example one that only
// describes tool calls instead of making them). Called from the run's thread; may block.
class FinalAnswerValidator {
public:
    virtual ~FinalAnswerValidator() = default;
    // `attempt` counts from 1: the retries made so far in this run plus one.
    virtual ValidationDecision validate(const std::string& answer, const std::set<std::string>& toolNames,
                                        std::int64_t attempt, AgentContext& context) const = 0;
};

// Accepts every answer, even an empty one.
class NoOpFinalAnswerValidator final : public FinalAnswerValidator {
public:
    ValidationDecision validate(const std::string&, const std::set<std::string>&, std::int64_t,
                                AgentContext&) const override {
        return ValidationDecision::accept();
    }
};

}  // namespace corvane
