#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "corvane/runtime/AgentConfig.h"
#include "corvane/runtime/AgentResult.h"
#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/LLMClient.h"
#include "corvane/runtime/Tool.h"
#include "corvane/skills/SubAgentConfig.h"

namespace corvane {

// Runs tasks for one kind of sub-agent: each on a fresh runner, context and memory of 40
// messages, with the kind's own prompt, tools and step limit, so nothing of the parent's
// conversation or of an earlier task is visible to it. Only the final answer goes back.
//
// Its tools never wait for the user: the sub-agent's confirmation gate is private to the run and
// nobody watches it, so a call that asks for confirmation is declined at once (UnattendedTool).
// Tools and prompt are fixed at construction; several tasks may run at the same time.
class SubAgentExecutor {
public:
    // Called with each step of a run except the completed and failed ones, on the calling thread,
    // before the next step is awaited.
    using StepObserver = std::function<void(const AgentStep&)>;

    // Reads the skills of the configuration's agent folder, if it names one; never fails.
    SubAgentExecutor(SubAgentConfig config, std::shared_ptr<LLMClient> llmClient,
                     std::vector<std::shared_ptr<Tool>> tools);

    // Runs `prompt` as the sub-agent's task and returns its result. Requesting `stop` (the calling
    // tool call's time-out or cancellation) cancels the run. Throws ErrorException with the run's
    // error, or with AgentError::invalidResponse when the run ended without completing.
    AgentResult execute(const std::string& prompt, const StepObserver& onStep = nullptr,
                        std::stop_token stop = {}) const;

    // The given tools, then the configuration's additional ones; the first tool of each name, none
    // named "task"; only the allowed names when an allow-list is set (an empty one allows none),
    // in this list's order.
    static std::vector<std::shared_ptr<Tool>> filterTools(const std::vector<std::shared_ptr<Tool>>& tools,
                                                          const SubAgentConfig& config);
    // The rules (trimmed, when not blank), the prompt (as it is, even empty) and the skills section
    // of the agent folder's allowed skills (when not empty), joined by one blank line.
    static std::string makeSystemPrompt(const SubAgentConfig& config);

    const SubAgentConfig& config() const { return config_; }
    const std::shared_ptr<LLMClient>& llmClient() const { return llmClient_; }
    const std::vector<std::shared_ptr<Tool>>& tools() const { return tools_; }
    const std::string& finalSystemPrompt() const { return finalSystemPrompt_; }
    // The configuration of every run: the final prompt, the kind's step limit and model settings,
    // 120 seconds per tool call, no answer validation (2 retries) and no history filter.
    AgentConfig runConfig() const;

private:
    const SubAgentConfig config_;
    const std::shared_ptr<LLMClient> llmClient_;
    const std::vector<std::shared_ptr<Tool>> tools_;
    const std::string finalSystemPrompt_;
};

}  // namespace corvane
