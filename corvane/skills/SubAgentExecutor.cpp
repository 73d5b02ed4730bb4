#include "corvane/skills/SubAgentExecutor.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/AgentRunner.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/ErrorException.h"
#include "corvane/skills/AgentSkillLoader.h"
#include "corvane/skills/AgentSkillPromptBuilder.h"
#include "corvane/skills/PromptParts.h"
#include "corvane/skills/TaskTool.h"
#include "corvane/skills/UnattendedTool.h"

namespace corvane {
namespace {

constexpr double kToolTimeoutSeconds = 120;
constexpr std::int64_t kMaxValidationRetries = 2;
constexpr std::size_t kLoggedPromptLength = 200;

const Logger& log() { return CorvaneLogger::runner(); }

bool isAllowed(const std::string& name, const std::optional<std::vector<std::string>>& allowed) {
    return !allowed || std::find(allowed->begin(), allowed->end(), name) != allowed->end();
}

void logDone(const AgentResult& result) {
    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", result.elapsedSeconds);
    log().info("subagent execute done steps=" + std::to_string(result.steps.size()) + " elapsed=" + elapsed + "s");
}

// Runs the task through the step stream, showing the observer every step but the completed and
// failed ones.
AgentResult observedRun(AgentRunner& runner, const std::string& prompt, const SubAgentExecutor::StepObserver& onStep,
                        std::shared_ptr<AgentContext> context) {
    auto steps = runner.run(prompt, std::nullopt, std::move(context));
    std::optional<AgentResult> result;
    while (auto step = steps.next()) {
        if (auto* completed = step->as<AgentStep::Completed>()) {
            result = std::move(completed->result);
        } else if (!step->is<AgentStep::Failed>()) {
            onStep(*step);
        }
    }
    if (auto error = steps.error()) throw ErrorException(std::move(*error));
    if (!result) throw ErrorException(AgentError::invalidResponse("子 Agent 未收到完成信号"));
    return std::move(*result);
}

}  // namespace

SubAgentExecutor::SubAgentExecutor(SubAgentConfig config, std::shared_ptr<LLMClient> llmClient,
                                   std::vector<std::shared_ptr<Tool>> tools)
    : config_(std::move(config)),
      llmClient_(std::move(llmClient)),
      tools_(filterTools(tools, config_)),
      finalSystemPrompt_(makeSystemPrompt(config_)) {}

std::vector<std::shared_ptr<Tool>> SubAgentExecutor::filterTools(const std::vector<std::shared_ptr<Tool>>& tools,
                                                                 const SubAgentConfig& config) {
    auto candidates = tools;
    candidates.insert(candidates.end(), config.additionalTools.begin(), config.additionalTools.end());
    std::set<std::string> seen;
    std::vector<std::shared_ptr<Tool>> kept;
    for (const auto& tool : candidates) {
        if (!tool) continue;
        auto name = tool->name();
        if (!seen.insert(name).second || name == TaskTool::kName) continue;
        if (isAllowed(name, config.allowedToolNames)) kept.push_back(tool);
    }
    return kept;
}

std::string SubAgentExecutor::makeSystemPrompt(const SubAgentConfig& config) {
    PromptParts parts;
    if (config.globalRules) parts.addTrimmed(*config.globalRules);
    parts.add(config.systemPrompt);
    if (config.agentFolder) {
        auto skills = AgentSkillLoader::listSkills(*config.agentFolder / "skills");
        if (config.allowedSkillNames) skills = skillsNamedIn(std::move(skills), *config.allowedSkillNames);
        parts.addUnlessEmpty(
            AgentSkillPromptBuilder::skillsSection(skills, AgentSkillPromptBuilder::kDefaultSkillLimit));
    }
    return parts.joined();
}

AgentConfig SubAgentExecutor::runConfig() const {
    return AgentConfig(finalSystemPrompt_, config_.maxSteps, kToolTimeoutSeconds, config_.llmConfig,
                       std::make_shared<NoOpFinalAnswerValidator>(), kMaxValidationRetries,
                       std::make_shared<NoOpMessageSanitizer>());
}

AgentResult SubAgentExecutor::execute(const std::string& prompt, const StepObserver& onStep,
                                      std::stop_token stop) const {
    auto context = std::make_shared<AgentContext>();
    log().info("subagent execute start maxSteps=" + std::to_string(config_.maxSteps) +
               " prompt=" + CorvaneLogger::truncate(prompt, kLoggedPromptLength));
    AgentRunner runner(llmClient_, UnattendedTool::wrapAll(tools_), runConfig());
    std::stop_callback cancelWithCaller(stop, [context] { context->cancel(); });

    auto result = onStep ? observedRun(runner, prompt, onStep, context) : runner.runToCompletion(prompt, context);
    logDone(result);
    return result;
}

}  // namespace corvane
