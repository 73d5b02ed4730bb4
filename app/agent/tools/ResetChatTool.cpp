/*
 * A parameterless tool that runs the owner's reset callback and always returns the fixed reset
 * message.
 */
#include "app/agent/tools/ResetChatTool.h"

namespace pimo {

ResetChatTool::ResetChatTool(std::string name, std::string description, std::function<void()> onReset)
    : name_(std::move(name)), description_(std::move(description)), onReset_(std::move(onReset)) {}

corvane::JSONSchemaObject ResetChatTool::parameters() const {
    return {"object", corvane::JSONSchemaProperties{}, std::vector<std::string>{}};
}

corvane::ToolResult ResetChatTool::execute(const nlohmann::json&, std::stop_token) {
    // An empty callback is skipped; the success message is returned anyway.
    if (onReset_) onReset_();
    return corvane::ToolResult::success(std::string(kResetMessage));
}

}  // namespace pimo
