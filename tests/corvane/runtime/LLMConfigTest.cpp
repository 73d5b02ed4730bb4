/*
 * Checks value semantics of three small runtime types: LLMConfig equality, LLMTokenUsage totals,
 * and the LLMStreamChunk variant's factories and payload access.
 */
#include "corvane/runtime/LLMConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvane/runtime/LLMStreamChunk.h"
#include "corvane/runtime/LLMTokenUsage.h"

using namespace corvane;

TEST(LLMConfigTest, EqualityComparesAllSixFieldsByValue) {
    const LLMConfig base{0, 32768, std::nullopt, "deepseek-v4-flash", true, "high"};
    EXPECT_EQ(base, (LLMConfig{0, 32768, std::nullopt, "deepseek-v4-flash", true, "high"}));
    EXPECT_NE(base, (LLMConfig{0, std::nullopt, std::nullopt, "deepseek-v4-flash", true, "high"}));
    EXPECT_NE(base, (LLMConfig{0, 32768, std::nullopt, "", true, "high"}));
    EXPECT_NE(base, (LLMConfig{0, 32768, std::nullopt, "deepseek-v4-flash", false, "high"}));
    EXPECT_NE(base, (LLMConfig{0.2, 32768, std::nullopt, "deepseek-v4-flash", true, "high"}));

    // Equality compares the floating fields with ==, so a NaN in topP or in temperature makes a
    // config unequal even to itself.
    LLMConfig nanTopP = base;
    nanTopP.topP = std::nan("");
    EXPECT_NE(nanTopP, nanTopP);
    LLMConfig nanTemperature = base;
    nanTemperature.temperature = std::nan("");
    EXPECT_NE(nanTemperature, nanTemperature);
}

TEST(LLMConfigTest, TokenUsageTotalsWithoutOverflow) {
    EXPECT_EQ((LLMTokenUsage{12, 30}.totalTokens()), 42);
    // totalTokens saturates instead of wrapping: max plus 1 stays at max, and min plus -1 stays at
    // min, where plain int64 addition would overflow.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ((LLMTokenUsage{max, 1}.totalTokens()), max);
    EXPECT_EQ((LLMTokenUsage{min, -1}.totalTokens()), min);
}

TEST(LLMConfigTest, StreamChunksCarryTheirPayloads) {
    auto calls = LLMStreamChunk::toolCalls({LLMToolCall("call_1", "function", {"search", "{}"})});
    ASSERT_TRUE(calls.is<LLMStreamChunk::ToolCalls>());
    EXPECT_EQ(calls.as<LLMStreamChunk::ToolCalls>()->calls[0].function().name(), "search");
    // Chunks compare by kind as well as payload, so content("x") and thinking("x") differ although
    // they carry the same text.
    EXPECT_EQ(LLMStreamChunk::toolCallName(1, "x"), LLMStreamChunk::toolCallName(1, "x"));
    EXPECT_NE(LLMStreamChunk::content("x"), LLMStreamChunk::thinking("x"));
    auto failure = LLMStreamChunk::error(LLMClientError::httpError(429, "slow down"));
    ASSERT_NE(failure.as<LLMStreamChunk::Failure>(), nullptr);
    // A Failure chunk carries the whole LLMClientError, so its description is the same text the
    // error itself gives.
    EXPECT_EQ(failure.as<LLMStreamChunk::Failure>()->error.description(), "请求失败 (429)：slow down");
    const auto usage = LLMStreamChunk::usage({3, 4});
    ASSERT_NE(usage.as<LLMStreamChunk::Usage>(), nullptr);
    EXPECT_EQ(usage.as<LLMStreamChunk::Usage>()->usage.totalTokens(), 7);
    EXPECT_TRUE(LLMStreamChunk::done().is<LLMStreamChunk::Done>());
}
