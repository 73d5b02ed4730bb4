/*
 * Checks how the agent configuration turns a tool time-out in seconds into a duration, that
 * copying a configuration copies its plain fields but shares its validator handle, that the no-op
 * validator and sanitizer leave input as it is, and that a result keeps its step snapshots in the
 * order given. Every test builds values directly and compares them; no run is started.
 */
#include "corvane/runtime/AgentConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/AgentResult.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Builds a configuration that differs only in its tool time-out, so a case varies that one input
// while the no-op validator and sanitizer keep everything else inert.
AgentConfig chatConfig(double toolTimeoutSeconds) {
    return AgentConfig("", 30, toolTimeoutSeconds, LLMConfig{0, 32768}, std::make_shared<NoOpFinalAnswerValidator>(), 2,
                       std::make_shared<NoOpMessageSanitizer>());
}

}  // namespace

// The time-out comes from user settings (minutes × 60): whatever arrives, waiting on it must be
// defined and bounded.
TEST(AgentConfigTest, ToolTimeoutIsValidatedAndClamped) {
    constexpr double week = AgentConfig::kMaxToolTimeoutSeconds;
    // The cap is written out as seven days rather than derived from kMaxToolTimeoutSeconds, so the
    // week cases fail if that constant stops meaning exactly one week.
    const std::chrono::nanoseconds weekNs = 7 * 24h;
    struct Case {
        double seconds;
        std::chrono::nanoseconds expected;
    };
    // Ordinary values convert directly, and a fraction keeps its precision (0.5 gives 500ms).
    // Zero, negative zero, negatives and negative infinity all give 0ns. Anything past the cap
    // gives exactly one week, and that includes 1e300, infinity and NaN.
    const Case cases[] = {
        {120, 120s},
        {120 * 60, 2h},
        {0.5, 500ms},
        {0, 0ns},
        {-0.0, 0ns},
        {-1, 0ns},
        {-std::numeric_limits<double>::infinity(), 0ns},
        {week, weekNs},
        {week + 1, weekNs},
        {1e300, weekNs},
        {std::numeric_limits<double>::infinity(), weekNs},
        {std::nan(""), weekNs},
    };
    for (const auto& c : cases) {
        // The static conversion and the value the constructor stores are checked against the same
        // expectation, so the two paths must clamp identically.
        EXPECT_EQ(AgentConfig::toolTimeoutFromSeconds(c.seconds), c.expected) << c.seconds;
        EXPECT_EQ(chatConfig(c.seconds).toolTimeout(), c.expected) << c.seconds;
    }
}

TEST(AgentConfigTest, FieldsAreCopiedAndReplaceable) {
    auto config = chatConfig(120);
    // The copy gets its own maxSteps and llmConfig: changing them leaves the original at 30 and 0.
    // The validator is a shared_ptr, so both copies point at one object.
    auto copy = config;
    copy.maxSteps = 60;
    copy.llmConfig.temperature = 0.2;
    EXPECT_EQ(config.maxSteps, 30);
    EXPECT_EQ(config.llmConfig.temperature, 0);
    EXPECT_EQ(copy.finalAnswerValidator, config.finalAnswerValidator);  // handles are shared
}

TEST(AgentConfigTest, NoOpValidatorAndSanitizerChangeNothing) {
    AgentContext context;
    NoOpFinalAnswerValidator validator;
    // The no-op validator accepts whatever the answer text, the tool list or the step number,
    // including an empty answer with no tools.
    EXPECT_EQ(validator.validate("", {}, 1, context), ValidationDecision::accept());
    EXPECT_EQ(validator.validate("answer", {"icloud_file"}, 3, context), ValidationDecision::accept());
    NoOpMessageSanitizer sanitizer;
    EXPECT_TRUE(sanitizer.sanitize({}).empty());
    std::vector<LLMMessage> history{LLMMessage::user("a", Date{1}), LLMMessage::assistant("b", Date{2})};
    EXPECT_EQ(sanitizer.sanitize(history), history);
    // A retry decision carries its correction text, which can be read back only through the Retry
    // case.
    const auto retry = ValidationDecision::retry("请调用工具");
    ASSERT_NE(retry.as<ValidationDecision::Retry>(), nullptr);
    EXPECT_EQ(retry.as<ValidationDecision::Retry>()->correction, "请调用工具");
}

TEST(AgentConfigTest, ResultCarriesSnapshotsInOrder) {
    AgentResult result{"答案",
                       {{0, AgentStepSnapshot::Kind::toolCall("search", "{}"), Date{1}},
                        {0, AgentStepSnapshot::Kind::observation("search", "found", true), Date{2}},
                        {1, AgentStepSnapshot::Kind::finalAnswer("答案"), Date{3}}},
                       1.5,
                       false,
                       LLMTokenUsage{10, 5}};
    // Snapshots stay in construction order. The token total is the sum of the two counts: 10 + 5 =
    // 15.
    ASSERT_EQ(result.steps.size(), 3u);
    ASSERT_NE(result.steps[1].kind.as<AgentStepSnapshot::Kind::Observation>(), nullptr);
    EXPECT_TRUE(result.steps[1].kind.as<AgentStepSnapshot::Kind::Observation>()->succeeded);
    EXPECT_EQ(result.steps[2].kind, AgentStepSnapshot::Kind::finalAnswer("答案"));
    ASSERT_TRUE(result.tokenUsage);
    EXPECT_EQ(result.tokenUsage->totalTokens(), 15);
}
