#include "app/agent/PlannerAgent.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/agent/AgentBundle.h"
#include "app/agent/PlannerAgentError.h"
#include "app/agent/PlannerTaskTexts.h"
#include "app/workspace/PlanMarkdown.h"
#include "corvane/base/Text.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/AgentRunner.h"
#include "corvane/runtime/ConversationBuffer.h"
#include "tests/app/agent/ChatMessages.h"
#include "tests/app/agent/PlannerHarness.h"

using namespace pimo;
using corvane::text::contains;
using pimo::testing::drainPumping;
using pimo::testing::pumpUntil;

namespace {

class PlannerAgentTest : public pimo::testing::PlannerHarness {
protected:
    PlannerAgentTest() { useSixChatTools(); }
};

struct KeywordCase {
    std::string task;
    bool anchored;
};

TEST_F(PlannerAgentTest, ARunBeforeConfigurationFailsWithOneStepAndNeverRuns) {
    int runningChanges = 0;
    QObject::connect(&agent, &PlannerAgent::isRunningChanged, [&] { ++runningChanges; });

    const auto outcome = drainPumping(agent.run("帮我看看今天的安排", PlannerAgent::RunKind::chat));

    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.error);
    ASSERT_EQ(outcome.steps.size(), 1u);
    const auto* failed = outcome.steps[0].as<corvane::AgentStep::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error.description(), "AI 助手未配置，请在设置中填写 API Key");
    EXPECT_EQ(runningChanges, 0);
    EXPECT_EQ(logCount("[PlannerAgent] run failed: not configured"), 1u);
}

// With debug records kept, as here, the line shows the task cut to 200 characters.
TEST_F(PlannerAgentTest, TheRunStartLogNamesTheRunItsToolsModelAndEndpoint) {
    configureAgent();
    const std::string task = std::string(200, 'a') + "b";  // 201 characters; the log keeps 200
    client->enqueue(FakeLLMClient::text("好"));
    ASSERT_TRUE(drainPumping(agent.run(task, PlannerAgent::RunKind::chat)).ended);
    EXPECT_EQ(logCount("[PlannerAgent] run start: session=chat tools=6 rootURL=ready model=deepseek-v4-flash "
                       "endpoint=api.deepseek.com task=" +
                       std::string(200, 'a') + "...[截断 1 字符]"),
              1u);
    EXPECT_EQ(client->requests().back().messages.back().content().value_or("").substr(0, 201), task)
        << "the whole task is sent";

    // A base URL without a host shows "?".
    auto draft = store.currentDraft();
    draft.model = "deepseek-chat";
    draft.baseURL = "not a url";
    ASSERT_TRUE(store.saveAndApply(draft));
    setup.configure(storedProvider(), manager.rootURL());
    ASSERT_EQ(clientsMade.size(), 2u);
    client->enqueue(FakeLLMClient::text("好"));
    ASSERT_TRUE(drainPumping(agent.run("日报", PlannerAgent::RunKind::ephemeral)).ended);
    EXPECT_EQ(logCount("[PlannerAgent] run start: session=ephemeral tools=6 rootURL=ready model=deepseek-chat "
                       "endpoint=? task=日报"),
              1u);
}

// A chat message is the user's own words and a timed task's prompt may name their files: without
// debug records the start line shows only the task's size, as the library's own start lines do;
// with them it shows the task, keys masked.
TEST_F(PlannerAgentTest, TheRunStartLineKeepsTheTaskPrivateUnlessDebugRecordsAreKept) {
    configureAgent();
    struct Case {
        const char* name;
        PlannerAgent::RunKind kind;
        std::string task;
        std::string masked;
    };
    const Case cases[] = {
        {"chat message", PlannerAgent::RunKind::chat, "帮我把 sk-abcdefgh12345678 记到今天的日志",
         "帮我把 sk-**** 记到今天的日志"},
        {"timed task's prompt", PlannerAgent::RunKind::ephemeral, "整理 /home/u/工作区/Daily 里昨天没做完的事",
         "整理 /home/u/工作区/Daily 里昨天没做完的事"},
    };
    for (const auto& c : cases) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (debug ? ", debug records kept" : ""));
            corvane::Logger::setMinimumLevel(debug ? corvane::LogLevel::Debug : corvane::LogLevel::Info);
            const std::size_t before = logs.messages("agent").size();
            client->enqueue(FakeLLMClient::text("好"));

            ASSERT_TRUE(drainPumping(agent.run(c.task, c.kind)).ended);

            auto lines = logs.messages("agent");
            lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
            const std::string shown = debug ? c.masked : "<private> (" + std::to_string(c.task.size()) + " bytes)";
            const std::string session = c.kind == PlannerAgent::RunKind::chat ? "chat" : "ephemeral";
            const std::string started =
                "[PlannerAgent] run start: session=" + session +
                " tools=6 rootURL=ready model=deepseek-v4-flash endpoint=api.deepseek.com task=";
            EXPECT_EQ(std::count(lines.begin(), lines.end(), started + shown), 1);
            if (debug) continue;
            for (const auto& line : lines) EXPECT_FALSE(contains(line, c.masked)) << line;
        }
    }
}

// The chat panel's "new conversation": the history goes, and with it the steps published from it;
// the system prompt stays, and a running run goes on untouched.
TEST_F(PlannerAgentTest, ResettingTheChatSessionEmptiesTheHistoryOnly) {
    configureAgent();
    client->enqueue(FakeLLMClient::text("第一条的回答"));
    ASSERT_TRUE(drainPumping(agent.run("第一条", PlannerAgent::RunKind::chat)).ended);
    const auto memory = setup.chatSessionMemory();
    ASSERT_TRUE(memory);
    ASSERT_GT(memory->historyCount(), 0);

    FakeLLMClient::Answer held;
    held.chunks.push_back(corvane::LLMStreamChunk::content("半句"));
    held.holdUntilCancelled = true;
    client->enqueue(held);
    auto running = agent.run("第二条", PlannerAgent::RunKind::chat);
    ASSERT_TRUE(pumpUntil([&] { return client->requests().size() == 2 && !agent.steps().empty(); }));
    const auto context = agent.currentContext();
    ASSERT_TRUE(context);
    const auto systemPrompt = memory->messages().front();  // as the running run set it
    ASSERT_EQ(systemPrompt.role(), corvane::LLMMessage::Role::system);
    int stepSignals = 0;
    QObject::connect(&agent, &PlannerAgent::stepsChanged, [&] { ++stepSignals; });

    agent.resetChatSession();

    EXPECT_EQ(memory->historyCount(), 0);
    EXPECT_EQ(memory->messages(), std::vector<corvane::LLMMessage>{systemPrompt});
    EXPECT_TRUE(agent.steps().empty());
    EXPECT_EQ(stepSignals, 1);
    EXPECT_EQ(setup.chatSessionMemory(), memory);
    EXPECT_TRUE(agent.isRunning());
    EXPECT_EQ(agent.currentContext(), context);
    EXPECT_FALSE(context->isCancelled());
    EXPECT_EQ(logCount("[PlannerAgent] chat session reset"), 1u);

    agent.cancel();
    EXPECT_TRUE(drainPumping(std::move(running)).ended);
}

TEST_F(PlannerAgentTest, TaskTextsCarryTheReminderAndForChatTheDateAnchor) {
    EXPECT_EQ(PlannerTaskTexts::kExecutionReminder.size(), 277u);
    const std::vector<KeywordCase> cases{
        {"帮我修复登录 bug", true}, {"写今天的 daily", true}, {"FIX the build", true},
        {"把这条记到日志", true},   {"随便聊聊", false},      {"明天天气如何", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PlannerTaskTexts::taskNeedsDateAnchor(c.task), c.anchored) << c.task;

    const auto now = pimo::testing::at("2026-05-17 09:30");
    const std::string chat = PlannerTaskTexts::taskText("修复 daily", true, now);
    EXPECT_TRUE(corvane::text::startsWith(
        chat, "修复 daily" + std::string(PlannerTaskTexts::kExecutionReminder) +
                  "\n\n---\n日期锚点（本轮最高优先级，覆盖对话历史中的任何日期）：\n- 今天：2026-05-17\n"));
    EXPECT_TRUE(contains(chat, "读写今日 Daily：`Daily/2026/05/2026-05-17.md`\n"));
    EXPECT_EQ(PlannerTaskTexts::taskText("修复 daily", false, now),
              "修复 daily" + std::string(PlannerTaskTexts::kExecutionReminder))
        << "an ephemeral run gets no anchor";
}

TEST_F(PlannerAgentTest, TheBuildShipsTheAgentBundleNextToTheBinary) {
    const auto bundle = AgentBundle::locate();
    ASSERT_TRUE(bundle) << "agent.bundle is missing next to the test binary";
    const std::string prompt = AgentBundle::loadBasePrompt(bundle);
    const auto rules = prompt.find("# 工作区规则");
    const auto base = prompt.find("# Pimo 规划助手");
    ASSERT_NE(rules, std::string::npos);
    ASSERT_NE(base, std::string::npos);
    EXPECT_LT(rules, base) << "the rules come before the prompt";
}

TEST_F(PlannerAgentTest, AMissingOrEmptyBundleStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(AgentBundle::loadBasePrompt(std::nullopt), "Copy Bundle Resources");

    pimo::testing::writeFile(dir / "empty.bundle" / "prompts" / "AGENTS.md", " \n\n");
    pimo::testing::writeFile(dir / "empty.bundle" / "rules" / "a.md", "规则");
    EXPECT_DEATH(AgentBundle::loadBasePrompt(dir / "empty.bundle"), "prompts/AGENTS.md.*empty.bundle");
}

}  // namespace
