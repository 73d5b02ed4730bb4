#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "corvane/runtime/FinalAnswerValidator.h"

namespace pimo {

// The final-answer check of the planner's runs: an answer that only narrates tool calls (see
// PimoToolSimulationPatterns) goes back to the model with a correction, and the rejection is logged
// at error level ("com.kestrow.pimo" / "agent.simulation"). Holds no state; any thread.
class PimoToolSimulationValidator final : public corvane::FinalAnswerValidator {
public:
    corvane::ValidationDecision validate(const std::string& candidateAnswer,
                                         const std::set<std::string>& registeredToolNames, std::int64_t attempt,
                                         corvane::AgentContext& context) const override;

    // "[系统纠正 · 第 <attempt> 次] 你刚才在正文中描述了工具调用过程（命中模式：<pattern>" and the fixed
    // explanation of what the model may and may not write.
    static std::string correction(std::int64_t attempt, std::string_view pattern);
};

}  // namespace pimo
