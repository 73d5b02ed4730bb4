/*
 * Checks that SummaryMemory, once its count of non-system messages reaches the trigger, sends the
 * older ones to the fake LLM client as one prompt and puts the returned text in their place as a
 * system message, keeping the most recent ones. Compaction happens inside add, so each test
 * enqueues the fake client's answers before adding messages. System messages are never summarized
 * and are listed before all others.
 */
#include "corvane/runtime/SummaryMemory.h"

#include <gtest/gtest.h>

#include "corvane/runtime/AgentError.h"
#include "tests/corvane/runtime/MessageTokens.h"
#include "tests/support/runtime/FakeLLMClient.h"

using namespace corvane;
using namespace message_tokens;

namespace {

// The fixed prefix that every summary request starts with; the transcript lines, one per message
// as "[role]: content", follow it.
constexpr const char* kSummaryPrompt = "请将以下对话历史压缩为简洁摘要（不超过200字），保留关键信息：\n\n";

class SummaryMemoryTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeLLMClient> client = std::make_shared<FakeLLMClient>();

    // The settings passed here are unusual on purpose: the summary request must ignore them and
    // use a default LLMConfig with only temperature 0 and maxTokens 300.
    SummaryMemory memory(std::int64_t triggerCount, std::int64_t keepRecentCount) {
        LLMConfig ignored;
        ignored.temperature = 0.9;
        ignored.model = "ignored-model";
        ignored.thinkingEnabled = true;
        return SummaryMemory(triggerCount, keepRecentCount, client, ignored);
    }

    static void add(SummaryMemory& memory, const Tokens& list) {
        for (auto& m : messages(list)) memory.add(std::move(m));
    }

    // Content of the first message of the index-th recorded request, or an empty string if that
    // message has no content; at() throws if the request does not exist.
    std::string prompt(std::size_t index) const {
        return client->requests().at(index).messages.at(0).content().value_or("");
    }
};

TEST_F(SummaryMemoryTest, CompactsWhenTheHistoryReachesTheTriggerWithFixedSettings) {
    client->enqueue(FakeLLMClient::text("读了笔记"));
    auto m = memory(4, 1);
    add(m, {"sRules", "uQ0", "c1", "t0"});
    // Three non-system messages are below the trigger of 4, so no request is sent yet.
    EXPECT_TRUE(client->requests().empty());

    add(m, {"a"});  // the fourth non-system message
    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(prompt(0), std::string(kSummaryPrompt) + "[user]: Q0\n[assistant]: (tool call)\n[tool]: 0\n");
    LLMConfig fixed;
    fixed.temperature = 0;
    fixed.maxTokens = 300;
    EXPECT_EQ(requests[0].config, fixed);
    EXPECT_TRUE(requests[0].tools.empty());
    EXPECT_EQ(requests[0].context, nullptr);
    EXPECT_EQ(tokens(m.messages()), (Tokens{"sRules", "s对话历史摘要：读了笔记", "a"}));
}

// With keep 0, each time two messages are reached they are all summarized, and the second summary
// is appended to the first after a line feed.
TEST_F(SummaryMemoryTest, AnEmptyContentShowsNothingAndSummariesJoinByALineFeed) {
    client->enqueue(FakeLLMClient::text("一"));
    client->enqueue(FakeLLMClient::text("二"));
    auto m = memory(2, 0);
    add(m, {"uQ0", "a", "uQ1", "aA1"});
    EXPECT_EQ(prompt(0), std::string(kSummaryPrompt) + "[user]: Q0\n[assistant]: \n");
    EXPECT_EQ(prompt(1), std::string(kSummaryPrompt) + "[user]: Q1\n[assistant]: A1\n");
    EXPECT_EQ(tokens(m.messages()), (Tokens{"s对话历史摘要：一\n二"}));
}

// The stream yields partial text and then fails; the partial text is not used, and every message
// stays as it was.
TEST_F(SummaryMemoryTest, AFailedSummaryDropsNothing) {
    client->enqueue(
        FakeLLMClient::Answer{{LLMStreamChunk::content("半句")}, AgentError::llmError("请求失败 (503)：busy")});
    auto m = memory(3, 1);
    add(m, {"sRules", "uQ0", "aA0", "uQ1"});
    EXPECT_EQ(client->requests().size(), 1u);
    EXPECT_EQ(tokens(m.messages()), (Tokens{"sRules", "uQ0", "aA0", "uQ1"}));
}

// Keeping one message would keep only t1, but the split moves back to the call c2 so that both of
// its results stay with it; only uQ0 is summarized.
TEST_F(SummaryMemoryTest, TheSplitKeepsEveryToolResultWithItsCall) {
    client->enqueue(FakeLLMClient::text("S"));
    auto m = memory(4, 1);
    add(m, {"uQ0", "c2", "t0", "t1"});
    EXPECT_EQ(prompt(0), std::string(kSummaryPrompt) + "[user]: Q0\n");
    EXPECT_EQ(tokens(m.messages()), (Tokens{"s对话历史摘要：S", "c2", "t0", "t1"}));
}

TEST_F(SummaryMemoryTest, WithoutASummaryNoSummaryMessage) {
    auto m = memory(10, 2);
    add(m, {"sA", "uQ0", "sB", "aA0"});
    EXPECT_EQ(tokens(m.messages()), (Tokens{"sA", "sB", "uQ0", "aA0"}));
    EXPECT_TRUE(client->requests().empty());
}

}  // namespace
