/*
 * Tests TaskTool, the tool named task through which a parent agent hands a prompt to the sub-agent
 * kind chosen by subagent_type. Its constructor takes the kinds, the parent's tools, an LLM client
 * for sub-agents and, optionally, an observer of sub-agent steps. Its description and parameter
 * schema list the kind types. execute checks arguments before any model call, runs the matching
 * kind, and turns the answer or error into a ToolResult. The last tests run a full AgentRunner
 * parent, with scripted FakeLLMClient answers on both sides.
 */
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "corvane/runtime/AgentRunner.h"
#include "corvane/runtime/ConversationBuffer.h"
#include "corvane/skills/TaskTool.h"
#include "tests/corvane/skills/SkillsTesting.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/runtime/FakeLLMClient.h"
#include "tests/support/runtime/FakeTool.h"
#include "tests/support/runtime/StepDrain.h"

using corvane::AgentStep;
using corvane::LLMConfig;
using corvane::SubAgentConfig;
using corvane::TaskTool;
using corvane::ToolResult;
using nlohmann::json;

namespace {

// Pulls function names out of tool specs so a request's offered tools compare as plain strings.
std::vector<std::string> toolNames(const std::vector<corvane::LLMToolSpec>& specs) {
    std::vector<std::string> names;
    for (const auto& spec : specs) names.push_back(spec.function().name);
    return names;
}

class TaskToolTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(step_drain::runsEnded()); }
};

TEST_F(TaskToolTest, DescriptionAndSchemaListTheTypesInCodePointOrder) {
    TaskTool tool({skills_testing::subAgentKind("writer"), skills_testing::subAgentKind("Analyst")}, {},
                  std::make_shared<FakeLLMClient>());

    EXPECT_EQ(tool.name(), "task");
    EXPECT_EQ(tool.displayName(), "委托子任务");
    // Types are listed sorted by code point, so Analyst precedes writer even though the kinds were
    // passed the other way round.
    EXPECT_EQ(tool.description(),
              "将专项子任务委托给独立的子 Agent 执行。子 Agent 在自己的上下文中运行，完成后返回最终结果。\n"
              "可用的子 Agent 类型（subagent_type）：Analyst、writer。\n"
              "适用场景：任务需要专属知识或独立上下文时（如构建物理实验）。");
    EXPECT_EQ(tool.parameters().toJson(), json::parse(R"({
        "type": "object",
        "properties": {
            "description": {"type": "string", "description": "任务的简短描述（3~5 词），用于在 UI 上展示进度"},
            "prompt": {"type": "string", "description": "给子 Agent 的完整任务说明，应包含充足的上下文"},
            "subagent_type": {"type": "string", "description": "子 Agent 类型标识", "enum": ["Analyst", "writer"]}
        },
        "required": ["description", "prompt", "subagent_type"]
    })"));
    // The task tool asks for no confirmation, even for empty arguments.
    EXPECT_FALSE(tool.confirmationMessage(json::object()));
}

TEST_F(TaskToolTest, WithoutKindsTheTextsMeetAndEveryTypeIsUnknown) {
    auto client = std::make_shared<FakeLLMClient>();
    TaskTool tool({}, {}, client);

    EXPECT_EQ(tool.description(),
              "将专项子任务委托给独立的子 Agent 执行。子 Agent 在自己的上下文中运行，完成后返回最终结果。\n"
              "可用的子 Agent 类型（subagent_type）：。\n适用场景：任务需要专属知识或独立上下文时（如构建物理实验）。");
    const auto parameters = tool.parameters();
    ASSERT_TRUE(parameters.properties && parameters.properties->size() > 2);
    // With no kinds, the third property, subagent_type, still has an enum, and it is empty.
    EXPECT_EQ(parameters.properties->at(2).second.enumValues, std::vector<std::string>{});
    // An unknown type fails with an empty list of available types, and no model request is made.
    EXPECT_EQ(tool.execute({{"prompt", "p"}, {"subagent_type", "x"}}, {}),
              ToolResult::failure("未知的 subagent_type: x。可用类型: "));
    EXPECT_TRUE(client->requests().empty());
}

TEST_F(TaskToolTest, ArgumentChecksComeFirstAndInOrder) {
    auto client = std::make_shared<FakeLLMClient>();
    TaskTool tool({skills_testing::subAgentKind("writer"), skills_testing::subAgentKind("Analyst")}, {}, client);

    struct Case {
        const char* name;
        json arguments;
        std::string expected;
    };
    // Checks run in order: prompt, then subagent_type, then whether the type is known. A missing,
    // non-string or empty prompt fails, but a blank one passes. A missing or non-string type fails
    // as missing, while an empty string is reported as an unknown type.
    const Case cases[] = {
        {"nothing", json::object(), "Error: 缺少必填参数 prompt"},
        {"not an object", json::array(), "Error: 缺少必填参数 prompt"},
        {"empty prompt, no type", {{"prompt", ""}}, "Error: 缺少必填参数 prompt"},
        {"numeric prompt", {{"prompt", 3}, {"subagent_type", "writer"}}, "Error: 缺少必填参数 prompt"},
        {"blank prompt passes, type missing", {{"prompt", "  "}}, "Error: 缺少必填参数 subagent_type"},
        {"numeric type", {{"prompt", "p"}, {"subagent_type", 7}}, "Error: 缺少必填参数 subagent_type"},
        {"empty type is unknown",
         {{"prompt", "p"}, {"subagent_type", ""}},
         "Error: 未知的 subagent_type: 。可用类型: Analyst, writer"},
        {"unknown type",
         {{"prompt", "p"}, {"subagent_type", "coder"}},
         "Error: 未知的 subagent_type: coder。可用类型: Analyst, writer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = tool.execute(c.arguments, {});
        EXPECT_FALSE(result.isSuccess);
        EXPECT_EQ(result.content, c.expected);
        EXPECT_FALSE(result.data);
    }
    // Every case fails before the sub-agent client is asked anything.
    EXPECT_TRUE(client->requests().empty()) << "no model call before the checks pass";
}

TEST_F(TaskToolTest, LaterKindOfTheSameTypeReplacesTheEarlier) {
    auto client = std::make_shared<FakeLLMClient>(std::vector{FakeLLMClient::text("ok")});
    TaskTool tool({skills_testing::subAgentKind("writer", "first"), skills_testing::subAgentKind("writer", "second")},
                  {}, client);

    // Kinds are keyed by type and a later one replaces an earlier one, so one config remains and
    // its prompt, second, is what the sub-agent sends.
    EXPECT_EQ(tool.subAgentConfigs().size(), 1u);
    EXPECT_EQ(tool.execute({{"prompt", "p"}, {"subagent_type", "writer"}}, {}), ToolResult::success("ok"));
    EXPECT_EQ(client->requests().at(0).messages.at(0).content(), "second");
}

TEST_F(TaskToolTest, ParentDelegatesToASubAgentWithFilteredToolsAndAllowedSkills) {
    LogCapture logs;
    auto lookup = std::make_shared<FakeTool>("lookup");
    auto write = std::make_shared<FakeTool>("write");
    auto subClient = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{
        FakeLLMClient::calls({FakeLLMClient::call("s1", "lookup", R"({"path":"notes.md"})")}),
        FakeLLMClient::text("子任务结果：3 条")});
    auto researcher = skills_testing::subAgentKind("researcher", "你只负责查资料。");
    // task is allowed but still removed, and write is not allowed, so the sub-agent is offered
    // only lookup.
    researcher.allowedToolNames = std::vector<std::string>{"lookup", "task"};
    researcher.agentFolder = skills_testing::fixture("many-skills");
    researcher.allowedSkillNames = std::vector<std::string>{"pdf"};
    // The observer is called from inside the sub-agent run, so seen is guarded by a mutex, which
    // is locked again before the checks read it.
    std::mutex seenMutex;
    std::vector<std::string> seen;
    auto task =
        std::make_shared<TaskTool>(std::vector{researcher}, std::vector<std::shared_ptr<corvane::Tool>>{lookup, write},
                                   subClient, [&](const std::string& type, const AgentStep& step) {
                                       std::lock_guard lock(seenMutex);
                                       seen.push_back(type + " " + step_drain::describe(step));
                                   });

    auto parentClient = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{
        FakeLLMClient::calls({FakeLLMClient::call(
            "p1", "task", R"({"prompt":"数一下 notes.md 里的待办","subagent_type":"researcher"})")}),
        FakeLLMClient::text("共有 3 条待办")});
    corvane::AgentRunner parent(parentClient, {task, lookup, write},
                                corvane::AgentConfig("你是主 Agent。", 10, 30, LLMConfig{},
                                                     std::make_shared<corvane::NoOpFinalAnswerValidator>(), 0,
                                                     std::make_shared<corvane::NoOpMessageSanitizer>()));
    // drain runs the parent to its end and collects its steps and any error.
    auto outcome = step_drain::drain(parent.run("待办有几条？"));

    ASSERT_TRUE(outcome.ended);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(step_drain::describe(outcome.steps.back()), "completed:共有 3 条待办");
    auto parentRequests = parentClient->requests();
    ASSERT_EQ(parentRequests.size(), 2u);
    // The sub-agent's final answer returns to the parent as the task tool's result, the last
    // message of its second request.
    EXPECT_EQ(parentRequests[1].messages.back().content(), "子任务结果：3 条");

    auto subRequests = subClient->requests();
    ASSERT_EQ(subRequests.size(), 2u);
    EXPECT_EQ(toolNames(subRequests[0].tools), std::vector<std::string>{"lookup"});
    auto systemPrompt = subRequests[0].messages.at(0).content().value_or("");
    // The sub-agent's system prompt is the kind's own prompt, then a skills section limited to
    // pdf; the task's prompt is its first user message.
    EXPECT_TRUE(systemPrompt.starts_with("你只负责查资料。\n\n## Agent Skills\n")) << systemPrompt;
    EXPECT_NE(systemPrompt.find("- **pdf** "), std::string::npos);
    EXPECT_EQ(systemPrompt.find("- **okr** "), std::string::npos);
    EXPECT_EQ(subRequests[0].messages.at(1).content(), "数一下 notes.md 里的待办");
    EXPECT_EQ(lookup->executions, 1);

    std::lock_guard lock(seenMutex);
    // Sub-agent steps reach the observer prefixed with the kind's type, but its completed step
    // does not.
    EXPECT_TRUE(skills_testing::contains(seen, "researcher observation:lookup:ok:ran {\"path\":\"notes.md\"}"));
    for (const auto& line : seen) EXPECT_FALSE(line.starts_with("researcher completed:"));
    auto toolLogs = logs.messages("tool");
    EXPECT_TRUE(skills_testing::contains(
        toolLogs, "[Corvane] task tool: delegating to subagent type=researcher prompt=数一下 notes.md 里的待办"));
    EXPECT_TRUE(skills_testing::contains(toolLogs,
                                         "[Corvane] task tool: subagent done type=researcher answer=子任务结果：3 条"));
}

TEST_F(TaskToolTest, FailedSubAgentGivesAnErrorResultAndAMaskedLog) {
    LogCapture logs;
    FakeLLMClient::Answer failing;
    // The error text holds a key-like token. Both the tool result and the log must show it masked,
    // leaving only the sk- prefix.
    failing.endError = corvane::LLMClientError::httpError(401, "invalid key sk-abcdefghijklmnop");
    TaskTool tool({skills_testing::subAgentKind("writer")}, {}, std::make_shared<FakeLLMClient>(std::vector{failing}));

    auto result = tool.execute({{"prompt", "p"}, {"subagent_type", "writer"}}, {});

    EXPECT_EQ(result, ToolResult::failure("子 Agent 执行失败: 请求失败 (401)：invalid key sk-****"));
    auto toolLogs = logs.messages("tool");
    EXPECT_TRUE(skills_testing::contains(
        toolLogs, "[Corvane] task tool: subagent failed type=writer error=请求失败 (401)：invalid key sk-****"));
}

}  // namespace
