#include "corvane/skills/UnattendedTool.h"

#include "corvane/runtime/CorvaneLogger.h"

namespace corvane {

UnattendedTool::UnattendedTool(std::shared_ptr<Tool> tool) : tool_(std::move(tool)) {}

std::vector<std::shared_ptr<Tool>> UnattendedTool::wrapAll(const std::vector<std::shared_ptr<Tool>>& tools) {
    std::vector<std::shared_ptr<Tool>> wrapped;
    wrapped.reserve(tools.size());
    for (const auto& tool : tools) wrapped.push_back(std::make_shared<UnattendedTool>(tool));
    return wrapped;
}

ToolResult UnattendedTool::execute(const nlohmann::json& arguments, std::stop_token stop) {
    if (tool_->confirmationMessage(arguments)) {
        CorvaneLogger::tool().info("[Corvane] confirmation declined, nobody can answer in this run: name=" +
                                   tool_->name());
        return ToolResult::declinedByUser();
    }
    return tool_->execute(arguments, std::move(stop));
}

}  // namespace corvane
