/*
 * Tests SubAgentExecutor, which runs one delegated task as its own agent conversation, using a
 * tool set and system prompt derived from a SubAgentConfig, and UnattendedTool, which wraps a
 * tool. The static helpers filterTools and makeSystemPrompt are checked on their own. execute is
 * driven through FakeLLMClient, whose scripted answers are consumed in order and whose recorded
 * requests show what the sub-agent sent. The fixture's TearDown checks step_drain::runsEnded()
 * after each test, so every run a test starts must reach its end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "corvane/runtime/ErrorException.h"
#include "corvane/skills/SubAgentExecutor.h"
#include "corvane/skills/UnattendedTool.h"
#include "tests/corvane/skills/SkillsTesting.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/runtime/FakeLLMClient.h"
#include "tests/support/runtime/FakeTool.h"
#include "tests/support/runtime/StepDrain.h"

using corvane::AgentStep;
using corvane::LLMConfig;
using corvane::SubAgentConfig;
using corvane::SubAgentExecutor;
using corvane::Tool;

namespace {

// Every kind here has type writer, and subAgentKind gives it 8 max steps; only the system prompt
// varies.
SubAgentConfig kind(std::string systemPrompt = "你是子 Agent。") {
    return skills_testing::subAgentKind("writer", std::move(systemPrompt));
}

// Runs `body` and gives the error it throws, or nothing.
template <class Body>
std::optional<corvane::Error> errorOf(Body body) {
    // Only ErrorException is caught. Any other exception escapes and fails the test, and a body
    // that returns normally gives nullopt.
    try {
        body();
    } catch (const corvane::ErrorException& e) {
        return e.error();
    }
    return std::nullopt;
}

class SubAgentTest : public ::testing::Test {
protected:
    // Fails the test if step_drain reports a run that has not ended.
    void TearDown() override { EXPECT_TRUE(step_drain::runsEnded()); }
};

TEST_F(SubAgentTest, ToolFilter) {
    auto a = std::make_shared<FakeTool>("a");
    auto task = std::make_shared<FakeTool>("task");
    auto givenB = std::make_shared<FakeTool>("b");
    auto extraB = std::make_shared<FakeTool>("b");
    auto c = std::make_shared<FakeTool>("c");
    std::vector<std::shared_ptr<Tool>> given{a, task, givenB};

    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> allowed;
        std::vector<std::shared_ptr<Tool>> expected;
    };
    // given holds a, task and one b, and each case adds a second b and c. With no allow-list, the
    // first tool of each name is kept (givenB, not extraB), c is appended and task is dropped.
    // With an allow-list, order still follows the given-then-additional pool, not the list. task
    // never survives.
    const Case cases[] = {
        {"no allow-list: first of each name, task dropped", std::nullopt, {a, givenB, c}},
        {"allow-list keeps list order", std::vector<std::string>{"c", "a"}, {a, c}},
        {"empty allow-list leaves none", std::vector<std::string>{}, {}},
        {"task is dropped even when allowed", std::vector<std::string>{"task", "b"}, {givenB}},
    };
    for (const auto& c_ : cases) {
        SCOPED_TRACE(c_.name);
        auto config = kind();
        config.allowedToolNames = c_.allowed;
        // additionalTools is set on each fresh config, so every case filters the same combined
        // pool.
        config.additionalTools = {extraB, c};
        EXPECT_EQ(SubAgentExecutor::filterTools(given, config), c_.expected);
    }
}

TEST_F(SubAgentTest, SystemPrompt) {
    auto agentFolder = skills_testing::fixture("many-skills");
    auto withFolder = [&](std::optional<std::vector<std::string>> allowed) {
        auto config = kind("S");
        config.agentFolder = agentFolder;
        config.allowedSkillNames = std::move(allowed);
        return SubAgentExecutor::makeSystemPrompt(config);
    };
    auto withRules = [](std::optional<std::string> rules, std::string prompt) {
        auto config = kind(std::move(prompt));
        config.globalRules = std::move(rules);
        return SubAgentExecutor::makeSystemPrompt(config);
    };

    // Rules are trimmed and joined to the prompt by a blank line, and blank rules are dropped. The
    // prompt is never trimmed, as " S\n" shows, and an empty prompt still gets the separator after
    // the rules.
    EXPECT_EQ(withRules("\n R \n", "S"), "R\n\nS");
    EXPECT_EQ(withRules(" \t\n", "S"), "S");
    EXPECT_EQ(withRules(std::nullopt, " S\n"), " S\n");
    EXPECT_EQ(withRules("R", ""), "R\n\n");

    // An empty skill allow-list adds no section at all.
    EXPECT_EQ(withFolder(std::vector<std::string>{}), "S");
    // An allowed name with no matching folder, such as absent, is ignored; listed skills appear
    // and unlisted ones such as latex do not.
    auto allowed = withFolder(std::vector<std::string>{"pdf", "okr", "absent"});
    EXPECT_TRUE(allowed.starts_with("S\n\n## Agent Skills\n")) << allowed;
    EXPECT_NE(allowed.find("- **okr** "), std::string::npos);
    EXPECT_NE(allowed.find("- **pdf** "), std::string::npos);
    EXPECT_EQ(allowed.find("- **latex** "), std::string::npos);
    // With no allow-list, all 23 fixture skills are eligible, so the section shows 20 and notes
    // that 3 were left out.
    EXPECT_NE(withFolder(std::nullopt).find("_已省略其余 3 个技能，仅展示前 20 个。_"), std::string::npos);
}

TEST_F(SubAgentTest, RunConfigCarriesTheKindsLimitsWithAFixedToolTimeout) {
    auto config = kind();
    config.maxSteps = 3;
    config.llmConfig = LLMConfig{0.4, 1024, std::nullopt, "model-x", false, std::nullopt};
    SubAgentExecutor executor(config, std::make_shared<FakeLLMClient>(), {});

    // The kind's step limit and model settings pass through unchanged, while the executor fixes
    // toolTimeoutSeconds at 120 and maxValidationRetries at 2 whatever the config says.
    auto run = executor.runConfig();
    EXPECT_EQ(run.systemPrompt, executor.finalSystemPrompt());
    EXPECT_EQ(run.maxSteps, 3);
    EXPECT_EQ(run.llmConfig, config.llmConfig);
    EXPECT_EQ(run.toolTimeoutSeconds, 120);
    EXPECT_EQ(run.maxValidationRetries, 2);
}

TEST_F(SubAgentTest, RunsTheTaskOnItsOwnConversationAndReturnsTheAnswer) {
    LogCapture logs;
    auto client = std::make_shared<FakeLLMClient>(
        std::vector<FakeLLMClient::Answer>{FakeLLMClient::text("第一次"), FakeLLMClient::text("第二次")});
    auto config = kind("S");
    config.llmConfig.model = "sub-model";
    SubAgentExecutor executor(config, client, {});

    // Each execute consumes the next scripted answer, so the two calls get the two answers in
    // order.
    EXPECT_EQ(executor.execute("任务一").answer, "第一次");
    EXPECT_EQ(executor.execute("任务二").answer, "第二次");

    auto requests = client->requests();
    ASSERT_EQ(requests.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Two messages per request, the system prompt and the task, show that the second run
        // starts fresh with no earlier turns.
        ASSERT_EQ(requests[i].messages.size(), 2u) << "no history carries over";
        EXPECT_EQ(requests[i].messages[0].content(), "S");
        EXPECT_EQ(requests[i].config.model, "sub-model");
    }
    EXPECT_EQ(requests[1].messages[1].content(), "任务二");

    auto runnerLogs = logs.messages("runner");
    // The start log carries the default 8 steps from subAgentKind and the raw prompt.
    EXPECT_TRUE(skills_testing::contains(runnerLogs, "subagent execute start maxSteps=8 prompt=任务一"));
    // The rest of the done line varies, so only its prefix and final "s" are matched; there must
    // be one such line per execute call.
    auto done = std::count_if(runnerLogs.begin(), runnerLogs.end(), [](const std::string& m) {
        return m.starts_with("subagent execute done steps=") && m.ends_with("s");
    });
    EXPECT_EQ(done, 2);
}

TEST_F(SubAgentTest, ObserverSeesEveryStepButTheCompletedAndFailedOnes) {
    auto tool = std::make_shared<FakeTool>("lookup");
    auto client = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{
        FakeLLMClient::calls({FakeLLMClient::call("c1", "lookup", R"({"path":"x"})")}, "先查一下"),
        FakeLLMClient::text("结果")});
    SubAgentExecutor executor(kind(), client, {tool});

    std::vector<AgentStep> seen;
    auto result = executor.execute("查", [&](const AgentStep& step) { seen.push_back(step); });

    EXPECT_EQ(result.answer, "结果");
    // The observer gets the assistant text, the tool call, its observation and the final content,
    // but no completed step.
    std::vector<std::string> expected{"content:先查一下", "calling:lookup {\"path\":\"x\"}",
                                      "observation:lookup:ok:ran {\"path\":\"x\"}", "content:结果"};
    auto described = step_drain::describe(seen);
    // describe also yields name: and args: entries, and these are removed so only the lines listed
    // above are compared.
    std::erase_if(described, [](const std::string& s) { return s.starts_with("name:") || s.starts_with("args:"); });
    EXPECT_EQ(described, expected);
}

TEST_F(SubAgentTest, RunErrorPassesThroughWithOrWithoutObserver) {
    auto failure = corvane::Error(corvane::LLMClientError::httpError(401, "bad key"));
    for (bool observed : {false, true}) {
        SCOPED_TRACE(observed ? "observed" : "not observed");
        FakeLLMClient::Answer answer;
        // endError makes the fake answer end with this error, which execute must rethrow as an
        // ErrorException equal to it.
        answer.endError = failure;
        SubAgentExecutor executor(kind(), std::make_shared<FakeLLMClient>(std::vector{answer}), {});
        std::vector<AgentStep> seen;
        auto error = errorOf([&] {
            if (observed)
                executor.execute("x", [&](const AgentStep& step) { seen.push_back(step); });
            else
                executor.execute("x");
        });
        EXPECT_EQ(error, failure);
        // Even on failure the observer sees no Failed step; the error reaches the caller only
        // through the exception.
        for (const auto& step : seen) EXPECT_FALSE(step.is<AgentStep::Failed>());
    }
}

TEST_F(SubAgentTest, StoppingTheCallerCancelsTheRun) {
    FakeLLMClient::Answer hold;
    hold.holdUntilCancelled = true;
    SubAgentExecutor executor(kind(), std::make_shared<FakeLLMClient>(std::vector{hold}), {});
    std::stop_source caller;
    // The stop comes 50 ms in, while execute waits on an answer held until it is cancelled.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        caller.request_stop();
    });

    // nullptr means no observer; the caller's stop token is the only thing that can end the held
    // answer.
    auto error = errorOf([&] { executor.execute("x", nullptr, caller.get_token()); });
    EXPECT_TRUE(error && error->isAgentCancelled()) << "the held answer was never cancelled";
}

TEST_F(SubAgentTest, ToolThatAsksForConfirmationIsDeclinedAtOnceAndNeverRuns) {
    auto risky = std::make_shared<FakeTool>("delete");
    // A message makes the fake tool ask for confirmation. Unattended, that request is declined
    // without running the tool. The model then receives the cancellation text as the tool result,
    // and its second answer becomes the result.
    risky->message = "删除 x？";
    auto client = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{
        FakeLLMClient::calls({FakeLLMClient::call("c1", "delete")}), FakeLLMClient::text("没删")});
    SubAgentExecutor executor(kind(), client, {risky});

    std::vector<AgentStep> seen;
    std::stop_source giveUp;  // ends a run that waits for an answer nobody gives
    // execute runs on another thread, so a run stuck waiting on a confirmation shows up as a
    // 60-second timeout instead of hanging the test.
    auto run = std::async(std::launch::async, [&] {
        return executor.execute(
            "删掉 x", [&](const AgentStep& step) { seen.push_back(step); }, giveUp.get_token());
    });
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Stopping the run first lets run.wait() return before the test is failed.
        giveUp.request_stop();
        run.wait();
        FAIL() << "the confirmation request was left waiting";
    }

    EXPECT_EQ(run.get().answer, "没删");
    // executions stays 0, so the declined tool body never ran.
    EXPECT_EQ(risky->executions, 0);
    auto described = step_drain::describe(seen);
    EXPECT_TRUE(skills_testing::contains(described, "observation:delete:failed:操作已被用户取消"));
    auto requests = client->requests();
    ASSERT_EQ(requests.size(), 2u);
    // The cancellation text is the last message the model sees in its second request, as the
    // delete tool's result.
    EXPECT_EQ(requests[1].messages.back().content(), "操作已被用户取消");
}

// What a tool says about its calls stays true when it runs unattended.
TEST(UnattendedToolTest, KeepsTheToolsReadPathsAndHint) {
    auto reader = std::make_shared<FakeTool>("reader");
    reader->hint = "换个路径再试";
    reader->readPathOf = [](const nlohmann::json& arguments) { return arguments.value("path", std::string()); };
    const corvane::UnattendedTool wrapped(reader);
    // readPath and failureHint come from the wrapped tool. A tool with no hint gives an empty
    // optional.
    EXPECT_EQ(wrapped.readPath({{"path", "a.md"}}), "a.md");
    EXPECT_EQ(wrapped.failureHint(), "换个路径再试");
    EXPECT_FALSE(corvane::UnattendedTool(std::make_shared<FakeTool>("plain")).failureHint());
}

}  // namespace
