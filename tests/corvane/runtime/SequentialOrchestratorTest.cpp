/*
 * Checks that SequentialOrchestrator runs its agents one after another on a task, handing an
 * agent's answer on as the next task only when that agent's entry asks to chain, and returns the
 * last agent's result. The agent helper builds each runner on a FakeLLMClient that it keeps, so
 * tasks() can read afterwards what each model was asked. A failure stops the run and is rethrown
 * as an ErrorException.
 */
#include "corvane/runtime/SequentialOrchestrator.h"

#include <gtest/gtest.h>

#include "corvane/runtime/ErrorException.h"
#include "tests/support/runtime/FakeLLMClient.h"
#include "tests/support/runtime/StepDrain.h"

using namespace corvane;

namespace {

class SequentialOrchestratorTest : public ::testing::Test {
protected:
    // Every test must leave each agent run ended, as step_drain reports it.
    void TearDown() override { EXPECT_TRUE(step_drain::runsEnded()); }

    // A runner whose model answers `answers` in turn.
    SequentialOrchestrator::AgentEntry agent(std::string name, std::vector<FakeLLMClient::Answer> answers,
                                             bool chainOutput) {
        auto client = std::make_shared<FakeLLMClient>(std::move(answers));
        clients.push_back(client);
        return {std::move(name),
                std::make_shared<AgentRunner>(client, std::vector<std::shared_ptr<Tool>>{},
                                              AgentConfig("", 5, 10, {}, std::make_shared<NoOpFinalAnswerValidator>(),
                                                          0, std::make_shared<NoOpMessageSanitizer>())),
                chainOutput};
    }

    // The task each agent's model was given.
    std::vector<std::string> tasks() const {
        std::vector<std::string> given;
        for (const auto& client : clients)
            for (const auto& request : client->requests())
                given.push_back(request.messages.back().content().value_or("<absent>"));
        return given;
    }

    std::vector<std::shared_ptr<FakeLLMClient>> clients;
};

TEST_F(SequentialOrchestratorTest, RunsTheAgentsInOrderChainingWhereAsked) {
    SequentialOrchestrator orchestrator({agent("planner", {FakeLLMClient::text("计划")}, true),
                                         agent("writer", {FakeLLMClient::text("草稿")}, false),
                                         agent("reviewer", {FakeLLMClient::text("通过")}, false)});
    const auto result = orchestrator.run("写周报");
    EXPECT_EQ(result.answer, "通过");
    // The reviewer also gets "计划": the writer does not chain, so the planner's answer stays the
    // task handed on.
    EXPECT_EQ(tasks(), (std::vector<std::string>{"写周报", "计划", "计划"}));
    EXPECT_EQ(orchestrator.agents().at(1).name, "writer");
}

TEST_F(SequentialOrchestratorTest, TheFirstFailureStopsTheAgentsAfterIt) {
    SequentialOrchestrator orchestrator({agent("planner", {{{}, AgentError::llmError("断开")}}, true),
                                         agent("writer", {FakeLLMClient::text("草稿")}, false)});
    try {
        orchestrator.run("写周报");
        ADD_FAILURE() << "the failure was not thrown";
    } catch (const ErrorException& e) {
        EXPECT_EQ(e.error(), Error(AgentError::llmError("断开")));
    }
    EXPECT_TRUE(clients[1]->requests().empty());
    // With no agents a run throws nothing and yields a default AgentResult.
    EXPECT_EQ(SequentialOrchestrator({}).run("x"), AgentResult{});
}

}  // namespace
