/*
 * Runs the real ReAct loop against a fake model with one answer and no tools, and checks the steps
 * it emits. Streamed fragments appear as separate steps, followed by one completed step that holds
 * the joined text. A failing stream yields a failed step and then ends with the same error. Steps
 * are values that own their payload, so copies compare equal and later edits to the source do not
 * reach them.
 */
#include "corvane/runtime/AgentStep.h"

#include <gtest/gtest.h>

#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/ConversationBuffer.h"
#include "corvane/runtime/ReActLoop.h"
#include "corvane/runtime/ToolRegistry.h"
#include "tests/support/runtime/FakeLLMClient.h"
#include "tests/support/runtime/StepDrain.h"

using namespace corvane;
using Strings = std::vector<std::string>;

namespace {

// Drains the loop's stream fully, so the outcome holds every step and, if the run failed, the
// error it ended with.
step_drain::Outcome runWith(FakeLLMClient::Answer answer) {
    auto client = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{std::move(answer)});
    AgentConfig config("", 5, 60, {}, std::make_shared<NoOpFinalAnswerValidator>(), 0,
                       std::make_shared<NoOpMessageSanitizer>());
    ReActLoop loop{SystemClock::shared()};
    return step_drain::drain(loop.run("task", client, std::make_shared<ToolRegistry>(),
                                      std::make_shared<ConversationBuffer>(40), config,
                                      std::make_shared<AgentContext>()));
}

}  // namespace

class AgentStepTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(step_drain::runsEnded()); }
};

TEST_F(AgentStepTest, FragmentsOfAnAnswerStayApartAndCompletedComesLast) {
    auto outcome =
        runWith({{LLMStreamChunk::thinking("嗯"), LLMStreamChunk::content("今天"), LLMStreamChunk::content("有 "),
                  LLMStreamChunk::content("3 件事"), LLMStreamChunk::done()}});

    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.error);
    // Thinking stays out of the answer: completed joins only the three content fragments, spaces
    // included, into the final text.
    EXPECT_EQ(step_drain::describe(outcome.steps),
              (Strings{"thinking:嗯", "content:今天", "content:有 ", "content:3 件事", "completed:今天有 3 件事"}));
}

TEST_F(AgentStepTest, FailedRunShowsTheFailedStepThenEndsWithTheSameError) {
    Error failure = LLMClientError::httpError(402, "余额不足");
    // The fake yields one content chunk and then ends with the error; no done chunk arrives.
    auto outcome = runWith({{LLMStreamChunk::content("部分")}, failure});

    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.error, failure);
    ASSERT_EQ(outcome.steps.size(), 2u);
    EXPECT_EQ(outcome.steps.back(), AgentStep::failed(failure));
    // A partial answer is never reported as completed when the stream fails.
    for (const auto& step : outcome.steps) EXPECT_FALSE(step.is<AgentStep::Completed>());
}

TEST_F(AgentStepTest, StepsAreValuesThatOwnTheirPayload) {
    // The arguments are copied into the step, so changing the json afterwards leaves the step's
    // path as it was.
    auto arguments = nlohmann::json{{"path", "Daily/2025/06/2025-06-01.md"}};
    auto calling = AgentStep::toolCalling("icloud_file", arguments);
    arguments["path"] = "changed";
    auto copy = calling;
    ASSERT_NE(copy.as<AgentStep::ToolCalling>(), nullptr);
    EXPECT_EQ(copy.as<AgentStep::ToolCalling>()->arguments["path"], "Daily/2025/06/2025-06-01.md");
    EXPECT_EQ(copy, calling);

    auto observation = AgentStep::observation("search", ToolResult::success("3", ToolResultData::text("t")));
    ASSERT_NE(observation.as<AgentStep::Observation>(), nullptr);
    EXPECT_EQ(observation.as<AgentStep::Observation>()->result.data, ToolResultData::text("t"));
    // Observations compare by the result's data as well, so the same text with and without data is
    // unequal.
    EXPECT_NE(observation, AgentStep::observation("search", ToolResult::success("3")));
    const auto named = AgentStep::toolCallName(2, "task");
    ASSERT_NE(named.as<AgentStep::ToolCallName>(), nullptr);
    EXPECT_EQ(named.as<AgentStep::ToolCallName>()->index, 2);
}
