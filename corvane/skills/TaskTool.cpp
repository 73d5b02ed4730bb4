#include "corvane/skills/TaskTool.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/ErrorException.h"
#include "corvane/skills/PromptParts.h"
#include "corvane/skills/SubAgentExecutor.h"
#include "corvane/skills/TextComparison.h"
#include "corvane/skills/ToolArguments.h"

namespace corvane {
namespace {

constexpr std::string_view kDescriptionHead =
    "将专项子任务委托给独立的子 Agent 执行。子 Agent 在自己的上下文中运行，完成后返回最终结果。\n"
    "可用的子 Agent 类型（subagent_type）：";
constexpr std::string_view kDescriptionTail = "。\n适用场景：任务需要专属知识或独立上下文时（如构建物理实验）。";
constexpr std::size_t kLoggedTaskPromptLength = 300;
constexpr std::size_t kLoggedAnswerLength = 100;

const Logger& taskLog() { return CorvaneLogger::tool(); }

}  // namespace

TaskTool::TaskTool(std::vector<SubAgentConfig> subAgentConfigs, std::vector<std::shared_ptr<Tool>> availableTools,
                   std::shared_ptr<LLMClient> llmClient, SubagentStepObserver onSubagentStep)
    : availableTools_(std::move(availableTools)),
      llmClient_(std::move(llmClient)),
      onSubagentStep_(std::move(onSubagentStep)) {
    for (auto& config : subAgentConfigs) subAgentConfigs_.insert_or_assign(config.type, std::move(config));
}

std::string TaskTool::name() const { return std::string(kName); }

std::string TaskTool::displayName() const { return std::string(kDisplayName); }

std::string TaskTool::description() const {
    return std::string(kDescriptionHead) + join(sortedTypes(), "、") + std::string(kDescriptionTail);
}

JSONSchemaObject TaskTool::parameters() const {
    return {"object",
            JSONSchemaProperties{
                {"description", tool_arguments::stringProperty("任务的简短描述（3~5 词），用于在 UI 上展示进度")},
                {"prompt", tool_arguments::stringProperty("给子 Agent 的完整任务说明，应包含充足的上下文")},
                {"subagent_type", tool_arguments::stringProperty("子 Agent 类型标识", sortedTypes())},
            },
            std::vector<std::string>{"description", "prompt", "subagent_type"}};
}

ToolResult TaskTool::execute(const nlohmann::json& arguments, std::stop_token stop) {
    auto prompt = tool_arguments::text(arguments, "prompt");
    if (!prompt || prompt->empty()) return ToolResult::failure("缺少必填参数 prompt");
    auto type = tool_arguments::text(arguments, "subagent_type");
    if (!type) return ToolResult::failure("缺少必填参数 subagent_type");
    auto config = subAgentConfigs_.find(*type);
    if (config == subAgentConfigs_.end()) {
        return ToolResult::failure("未知的 subagent_type: " + *type + "。可用类型: " + join(sortedTypes(), ", "));
    }

    taskLog().info("[Corvane] task tool: delegating to subagent type=" + *type +
                   " prompt=" + CorvaneLogger::truncate(*prompt, kLoggedTaskPromptLength));
    SubAgentExecutor executor(config->second, llmClient_, availableTools_);
    auto forward = [this, &type](const AgentStep& step) {
        if (onSubagentStep_) onSubagentStep_(*type, step);
    };
    try {
        auto result = executor.execute(*prompt, forward, std::move(stop));
        taskLog().info("[Corvane] task tool: subagent done type=" + *type +
                       " answer=" + CorvaneLogger::truncate(result.answer, kLoggedAnswerLength));
        return ToolResult::success(result.answer);
    } catch (...) {
        auto error = errorFromException(std::current_exception());
        taskLog().error("[Corvane] task tool: subagent failed type=" + *type +
                        " error=" + CorvaneLogger::safeErrorDescription(error));
        return ToolResult::failure("子 Agent 执行失败: " + error.description());
    }
}

std::vector<std::string> TaskTool::sortedTypes() const {
    std::vector<std::string> types;
    for (const auto& [type, config] : subAgentConfigs_) types.push_back(type);
    return text_comparison::sortedCanonically(std::move(types));
}

}  // namespace corvane
