#include "app/agent/PlannerAgent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "app/agent/AgentLLMUserFacingError.h"
#include "app/agent/TimerTaskAutoApproveToolWrapper.h"
#include "corvane/base/Text.h"
#include "corvane/runtime/LLMClientError.h"
#include "tests/app/agent/ChatMessages.h"
#include "tests/app/agent/PlannerHarness.h"
#include "tests/support/runtime/FakeTool.h"

using namespace pimo;
using pimo::testing::pumpUntil;

namespace {

class TimerTaskTest : public pimo::testing::PlannerHarness {
protected:
    TimerTaskTest() {
        deleting->message = "确定删除「handoff/旧任务.md」吗？";
        deleting->destructive = true;
    }

    // Runs a timer task with the two tools and waits for its result.
    std::optional<TimerTaskResult> runTask(bool autoApprove) {
        std::optional<TimerTaskResult> result;
        agent.runTimerTask({.task = "整理交接任务",
                            .systemPrompt = "你是交接协调员。",
                            .tools = {deleting, searching},
                            .maxSteps = 60,
                            .timeoutMinutes = 120,
                            .autoApprove = autoApprove},
                           [&](TimerTaskResult r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result;
    }

    void scriptDeleteThenAnswer(std::string answer) {
        client->enqueue(FakeLLMClient::calls({FakeLLMClient::call("d1", "icloud_file", R"({"operation":"delete"})")}));
        client->enqueue(FakeLLMClient::text(std::move(answer)));
    }

    std::shared_ptr<FakeTool> deleting = std::make_shared<FakeTool>("icloud_file");
    std::shared_ptr<FakeTool> searching = std::make_shared<FakeTool>("search");
};

TEST_F(TimerTaskTest, AnAutoApprovedDeleteRunsWithoutAGateAndTheSummaryIsCut) {
    configureAgent();
    scriptDeleteThenAnswer("\n\n" + pimo::testing::repeated("好", 501) + "\n");

    const auto result = runTask(true);

    ASSERT_TRUE(result);
    EXPECT_FALSE(result->failed);
    EXPECT_EQ(result->summary, pimo::testing::repeated("好", 500));
    EXPECT_EQ(deleting->executions.load(), 1);
    EXPECT_FALSE(agent.isRunning()) << "a timer task leaves the chat's state alone";
    EXPECT_TRUE(agent.steps().empty()) << "and publishes no steps";
    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].messages.front().content(), "你是交接协调员。");
    EXPECT_EQ(logCount("[PlannerAgent] timer task start: maxSteps=60 autoApprove=true tools=[icloud_file,search]"), 1u);
    EXPECT_EQ(logCount("[PlannerAgent] timer task completed"), 1u);
}

TEST_F(TimerTaskTest, AnAutoApprovedWorkspaceDeleteNeverAsks) {
    configureAgent();
    pimo::testing::writeFile(root / "handoff" / "旧任务.md", "# 旧任务\n");
    const auto tools = PlannerAgentSetup::assembleChatTools(assembly, manager, root);
    ASSERT_FALSE(tools.empty());
    ASSERT_EQ(tools[0]->name(), "icloud_file");
    client->enqueue(FakeLLMClient::calls(
        {FakeLLMClient::call("d1", "icloud_file", R"({"operation":"delete","path":"handoff/旧任务.md"})")}));
    client->enqueue(FakeLLMClient::text("已清理旧任务。"));
    std::optional<TimerTaskResult> result;

    agent.runTimerTask({.task = "清理交接任务",
                        .systemPrompt = "你是交接协调员。",
                        .tools = {tools[0]},
                        .maxSteps = 60,
                        .timeoutMinutes = 120,
                        .autoApprove = true},
                       [&](TimerTaskResult r) { result = std::move(r); });

    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, (TimerTaskResult{"已清理旧任务。", false}));
    EXPECT_FALSE(std::filesystem::exists(root / "handoff" / "旧任务.md"));
    EXPECT_FALSE(agent.pendingConfirmation());
}

TEST_F(TimerTaskTest, WithoutAutoApprovalAConfirmationIsDeclinedAtOnce) {
    configureAgent();
    scriptDeleteThenAnswer("   ");

    const auto result = runTask(false);

    ASSERT_TRUE(result);
    EXPECT_FALSE(result->failed);
    EXPECT_EQ(result->summary, "已完成") << "a blank answer";
    EXPECT_EQ(deleting->executions.load(), 0);
    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].messages.back().content(), "操作已被用户取消");
}

TEST_F(TimerTaskTest, WithoutAClientTheTaskFailsAtOnce) {
    const auto result = runTask(true);

    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (TimerTaskResult{"", true}));
    EXPECT_EQ(logCount("[PlannerAgent] ephemeral task: not configured"), 1u);
    EXPECT_EQ(logCount("[PlannerAgent] timer task failed"), 1u);
}

TEST_F(TimerTaskTest, AFailedRunReportsTheUserFacingText) {
    configureAgent();
    FakeLLMClient::Answer rejected;
    rejected.endError = corvane::LLMClientError::httpError(401, "invalid api key");
    client->enqueue(rejected);

    const auto result = runTask(true);

    ASSERT_TRUE(result);
    EXPECT_TRUE(result->failed);
    EXPECT_FALSE(result->cancelled) << "a failure of its own";
    EXPECT_EQ(result->summary, AgentLLMUserFacingError::invalidAPIKey().errorDescription());
}

// The quit stops the chat's run and every timer task while their tools still work: each tool sees
// the stop, and the result it gives then (a cursor-agent ended by the quit) goes to no model. Each
// timer task ends as stopped, and one asked for after the quit (a handoff file read meanwhile) ends
// so at once, without asking.
TEST_F(TimerTaskTest, AQuitStopsTheChatRunAndEveryTimerTaskBeforeTheyAskAgain) {
    std::atomic<int> working{0};
    auto cursor = std::make_shared<FakeTool>("cursor_agent");
    cursor->onExecute = [&](const nlohmann::json&, std::stop_token stop) {
        ++working;
        std::mutex mutex;
        std::condition_variable_any ended;
        std::unique_lock lock(mutex);
        ended.wait_for(lock, stop, std::chrono::seconds(30), [] { return false; });
        return corvane::ToolResult::failure("cursor-agent 已结束");
    };
    workspaceTools = {cursor};
    configureAgent();
    for (int run = 0; run < 3; ++run) {
        client->enqueue(FakeLLMClient::calls({FakeLLMClient::call("c" + std::to_string(run), "cursor_agent")}));
    }
    for (int run = 0; run < 3; ++run) client->enqueue(FakeLLMClient::text("不该再问"));

    auto chat = agent.run("整理发布说明", PlannerAgent::RunKind::chat);
    ASSERT_TRUE(pumpUntil([&] { return working == 1; }));
    std::vector<std::optional<TimerTaskResult>> results(2);
    for (auto& result : results) {
        const int before = working;
        agent.runTimerTask({.task = "执行交接任务",
                            .systemPrompt = "你是交接协调员。",
                            .tools = {cursor},
                            .maxSteps = 60,
                            .timeoutMinutes = 120,
                            .autoApprove = true},
                           [&result](TimerTaskResult r) { result = std::move(r); });
        ASSERT_TRUE(pumpUntil([&] { return working == before + 1; }));
    }
    ASSERT_EQ(client->requests().size(), 3u);

    agent.cancelAllRuns();
    EXPECT_FALSE(agent.isRunning());
    EXPECT_TRUE(pimo::testing::drainPumping(std::move(chat)).ended);
    for (const auto& result : results) {
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->failed);
        EXPECT_TRUE(result->cancelled);
    }
    const auto late = runTask(true);
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->failed);
    EXPECT_TRUE(late->cancelled);
    EXPECT_EQ(late->summary, results[0]->summary);
    EXPECT_EQ(client->requests().size(), 3u) << "no run asked the model again";
}

// An auto-approved tool asks nothing, but still says what its calls read and what follows a failure.
TEST(TimerTaskAutoApproveToolWrapperTest, KeepsTheToolsReadPathsAndHint) {
    auto inner = std::make_shared<FakeTool>("icloud_file");
    inner->message = "确定删除吗？";
    inner->hint = "换个路径再试";
    inner->readPathOf = [](const nlohmann::json& arguments) { return arguments.value("path", std::string()); };
    const TimerTaskAutoApproveToolWrapper wrapped(inner);
    EXPECT_FALSE(wrapped.confirmationMessage({{"path", "a.md"}}));
    EXPECT_EQ(wrapped.readPath({{"path", "a.md"}}), "a.md");
    EXPECT_EQ(wrapped.failureHint(), "换个路径再试");
}

}  // namespace
