#include "app/agent/tools/ResetChatTool.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using corvane::ToolResult;
using nlohmann::json;
using pimo::ResetChatTool;

TEST(ResetChatToolTest, DescribesItselfByItsNameWithNoArguments) {
    const ResetChatTool tool("reset_chat", "清空对话", [] {});
    EXPECT_EQ(tool.name(), "reset_chat");
    EXPECT_EQ(tool.displayName(), "reset_chat");
    EXPECT_EQ(tool.description(), "清空对话");
    EXPECT_EQ(tool.parameters().toJson(), json::parse(R"({"type": "object", "properties": {}, "required": []})"));
    EXPECT_FALSE(tool.confirmationMessage(json::object()));
    EXPECT_FALSE(tool.confirmationIsDestructive(json::object()));
}

TEST(ResetChatToolTest, ClearsTheConversationWhateverTheArgumentsAndSaysSo) {
    int resets = 0;
    ResetChatTool tool("reset_chat", "清空对话", [&] { ++resets; });
    const ToolResult cleared = ToolResult::success("对话历史已清除，上下文已重置。之后的对话将从空白开始。");
    for (const auto& arguments : {json::object(), json{{"all", true}}, json::array(), json()}) {
        EXPECT_EQ(tool.execute(arguments, {}), cleared) << arguments.dump();
    }
    EXPECT_EQ(resets, 4);
    EXPECT_FALSE(tool.execute(json::object(), {}).data);
}
