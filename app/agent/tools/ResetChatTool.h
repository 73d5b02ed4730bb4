#pragma once

#include <functional>
#include <string>

#include "corvane/runtime/Tool.h"

namespace pimo {

// A tool that clears its owner's conversation. No tool set of the application offers it: the chat
// panel clears a conversation through PlannerAgent::resetChatSession.
class ResetChatTool final : public corvane::Tool {
public:
    static constexpr std::string_view kResetMessage = "对话历史已清除，上下文已重置。之后的对话将从空白开始。";

    ResetChatTool(std::string name, std::string description, std::function<void()> onReset);

    std::string name() const override { return name_; }
    std::string description() const override { return description_; }
    // An object without properties.
    corvane::JSONSchemaObject parameters() const override;
    // Ignores the arguments, clears the conversation and says so.
    corvane::ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override;

private:
    std::string name_;
    std::string description_;
    std::function<void()> onReset_;
};

}  // namespace pimo
