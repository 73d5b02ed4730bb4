#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/LLMClient.h"
#include "corvane/runtime/Tool.h"
#include "corvane/skills/SubAgentConfig.h"

namespace corvane {

// The tool "task": the model hands a self-contained subtask to one of the registered kinds of
// sub-agent (by its type key) and gets the sub-agent's final answer back as the result. Every call
// runs a fresh SubAgentExecutor, so calls are independent and may run at the same time; the
// calling loop's per-call time-out bounds the whole sub-agent run. Never asks for confirmation.
class TaskTool final : public Tool {
public:
    static constexpr std::string_view kName = "task";
    static constexpr std::string_view kDisplayName = "委托子任务";

    // Hears the steps of running sub-agents with their type key (not the completed or failed
    // ones); called on the delegating call's thread, so calls of different delegations may overlap.
    using SubagentStepObserver = std::function<void(const std::string& type, const AgentStep& step)>;

    // Each configuration is stored under its type, in list order, so a later one replaces an
    // earlier one of the same type. Every sub-agent gets `availableTools` (before its own
    // filtering) and `llmClient`.
    TaskTool(std::vector<SubAgentConfig> subAgentConfigs, std::vector<std::shared_ptr<Tool>> availableTools,
             std::shared_ptr<LLMClient> llmClient, SubagentStepObserver onSubagentStep = nullptr);

    std::string name() const override;
    std::string displayName() const override;
    // Both list the current type keys in code-point order.
    std::string description() const override;
    JSONSchemaObject parameters() const override;
    // Checks "prompt" (a non-empty text), then "subagent_type" (a text), then that the type is
    // registered, and only then calls the model. Failures come back as "Error: ..." results.
    ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override;

    const std::map<std::string, SubAgentConfig>& subAgentConfigs() const { return subAgentConfigs_; }

private:
    std::vector<std::string> sortedTypes() const;

    std::map<std::string, SubAgentConfig> subAgentConfigs_;
    std::vector<std::shared_ptr<Tool>> availableTools_;
    std::shared_ptr<LLMClient> llmClient_;
    SubagentStepObserver onSubagentStep_;
};

}  // namespace corvane
