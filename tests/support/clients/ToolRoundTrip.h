#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/runtime/AgentRunner.h"
#include "tests/support/clients/LoopbackSseServer.h"
#include "tests/support/clients/VendorFixtures.h"
#include "tests/support/runtime/FakeTool.h"
#include "tests/support/runtime/StepDrain.h"

namespace corvane::testing {

// One agent run through a real client against the loopback server: the server answers the
// first request with `callingAnswer` (which must call the tool "icloud_file" once) and the second
// with `finalAnswer`. The tool answers "ran <arguments>".
struct ToolRoundTrip {
    step_drain::Outcome outcome;
    std::vector<RecordedRequest> requests;
    int toolExecutions = 0;

    // The body of the request with this index, parsed.
    nlohmann::json body(std::size_t index) const { return nlohmann::json::parse(requests.at(index).body); }
    // The run's steps in one line each (step_drain::describe).
    std::vector<std::string> steps() const { return step_drain::describe(outcome.steps); }
};

// The run completed with `answer` after one tool call, and its second request carries the first
// answer's call and the tool's result as the golden body `goldenFixture` has them.
inline void expectCompletedRoundTrip(const ToolRoundTrip& run, const std::string& answer,
                                     const std::string& goldenFixture) {
    ASSERT_TRUE(run.outcome.ended);
    EXPECT_EQ(run.outcome.error, std::nullopt);
    EXPECT_EQ(run.steps().back(), "completed:" + answer);
    EXPECT_EQ(run.toolExecutions, 1);
    ASSERT_EQ(run.requests.size(), 2u);
    EXPECT_EQ(run.body(1), clientFixtureJson(goldenFixture));
}

inline ToolRoundTrip runToolRoundTrip(std::shared_ptr<LLMClient> client, LoopbackSseServer& server,
                                      ScriptedResponse callingAnswer, ScriptedResponse finalAnswer,
                                      LLMConfig llmConfig = {}) {
    server.enqueue(std::move(callingAnswer));
    server.enqueue(std::move(finalAnswer));
    auto tool = std::make_shared<FakeTool>("icloud_file", "reads and writes workspace files");
    AgentRunner runner(std::move(client), {tool},
                       AgentConfig("你是 Pimo", 5, 30, llmConfig, std::make_shared<NoOpFinalAnswerValidator>(), 0,
                                   std::make_shared<NoOpMessageSanitizer>()));
    ToolRoundTrip result;
    result.outcome = step_drain::drain(runner.run("今天的计划是什么？"));
    result.requests = server.requests();
    result.toolExecutions = tool->executions.load();
    return result;
}

}  // namespace corvane::testing
