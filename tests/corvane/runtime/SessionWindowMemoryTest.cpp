/*
 * Checks SessionWindowMemory, which keeps system messages apart and compacts the rest of the
 * history once it holds more than maxMessages. Compaction keeps the last keepRecentCount messages,
 * sends the older ones to the model as one user message of kPrompt plus a line per user or
 * assistant text, and replaces them with a system message of a fixed heading and the summary;
 * later summaries follow after a dash line. A failed or empty summary leaves the history whole
 * until the next add retries, and the split moves back so tool results never part from their call.
 * Messages read as system messages, then the summary, then the recent history.
 */
#include "corvane/runtime/SessionWindowMemory.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "corvane/runtime/AgentError.h"
#include "tests/corvane/runtime/MessageTokens.h"
#include "tests/support/runtime/FakeLLMClient.h"

using namespace corvane;
using namespace message_tokens;

namespace {

// Fixed text heading every summary request, ahead of the transcript lines.
constexpr const char* kPrompt = "请将以下对话历史压缩为简洁摘要（不超过300字），保留关键决策、结论和用户意图：\n\n";

// Settings the memory must pass unchanged with each summary request.
LLMConfig memorySettings() {
    LLMConfig config;
    config.temperature = 0.3;
    config.model = "summary-model";
    return config;
}

class SessionWindowMemoryTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeLLMClient> client = std::make_shared<FakeLLMClient>();

    // Builds on the current client, so cases that replace client get a fresh fake each time.
    SessionWindowMemory memory(std::int64_t maxMessages, std::int64_t keepRecentCount) {
        return SessionWindowMemory(maxMessages, keepRecentCount, client, memorySettings());
    }

    static void add(SessionWindowMemory& memory, const Tokens& list) {
        for (auto& m : messages(list)) memory.add(std::move(m));
    }

    // The text of each summary request sent so far.
    std::vector<std::string> prompts() const {
        std::vector<std::string> texts;
        // A summary request holds one message, so its first message is the whole prompt.
        for (const auto& request : client->requests()) texts.push_back(request.messages.at(0).content().value_or(""));
        return texts;
    }
};

TEST_F(SessionWindowMemoryTest, CompactsOnceTheHistoryGrowsBeyondItsBound) {
    client->enqueue(FakeLLMClient::text("用户问了 Q0 和 Q1"));
    auto m = memory(4, 2);
    add(m, {"sRules", "uQ0", "aA0", "uQ1", "aA1"});
    // The system message is not counted, so four messages remain within the bound of 4.
    EXPECT_TRUE(client->requests().empty());  // four messages: within the bound

    add(m, {"uQ2"});
    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    ASSERT_EQ(request.messages.size(), 1u);
    EXPECT_EQ(request.messages[0].role(), LLMMessage::Role::user);
    EXPECT_EQ(request.messages[0].content(), std::string(kPrompt) + "[用户]: Q0\n[助手]: A0\n[用户]: Q1\n");
    EXPECT_TRUE(request.tools.empty());
    EXPECT_EQ(request.config, memorySettings());
    EXPECT_EQ(request.context, nullptr);
    // Five messages exceed 4, so the last two, A1 and Q2, stay and the three before them became
    // the summary, placed after the system message.
    EXPECT_EQ(tokens(m.messages()), (Tokens{"sRules", "s【历史对话摘要】\n用户问了 Q0 和 Q1", "aA1", "uQ2"}));
}

TEST_F(SessionWindowMemoryTest, SummariesFollowEachOtherAfterADashLine) {
    client->enqueue(FakeLLMClient::text("第一段"));
    client->enqueue(FakeLLMClient::text("第二段"));
    auto m = memory(2, 1);
    add(m, {"uQ0", "aA0", "uQ1", "aA1", "uQ2"});
    EXPECT_EQ(prompts(), (std::vector<std::string>{std::string(kPrompt) + "[用户]: Q0\n[助手]: A0\n",
                                                   std::string(kPrompt) + "[用户]: Q1\n[助手]: A1\n"}));
    // With a bound of 2 and one kept, uQ1 triggers the first summary of Q0 and A0; the summary is
    // not counted, so aA1 makes only two and uQ2 triggers the second, of Q1 and A1.
    EXPECT_EQ(tokens(m.messages()), (Tokens{"s【历史对话摘要】\n第一段\n---\n第二段", "uQ2"}));
}

TEST_F(SessionWindowMemoryTest, AFailedOrEmptySummaryDropsNothing) {
    const auto answer = [](std::vector<LLMStreamChunk> chunks, std::optional<Error> end = std::nullopt) {
        return FakeLLMClient::Answer{std::move(chunks), std::move(end)};
    };
    const std::pair<const char*, FakeLLMClient::Answer> failures[] = {
        {"the request fails after some text", answer({LLMStreamChunk::content("半")}, AgentError::llmError("断开"))},
        {"the request fails at once", answer({}, AgentError::llmError("断开"))},
        {"an error is reported inside the stream",
         answer({LLMStreamChunk::content("半"), LLMStreamChunk::error(AgentError::llmError("忙")),
                 LLMStreamChunk::done()})},
        {"the model returns no text", answer({LLMStreamChunk::content(""), LLMStreamChunk::done()})},
        {"the model returns only thinking", answer({LLMStreamChunk::thinking("想"), LLMStreamChunk::done()})},
    };
    for (const auto& [name, failure] : failures) {
        // Each case gets a fresh client whose single answer is the failure.
        client = std::make_shared<FakeLLMClient>();
        client->enqueue(failure);
        auto m = memory(4, 2);
        add(m, {"uQ0", "aA0", "uQ1", "aA1", "uQ2"});
        // No summary text means nothing is replaced, even though five messages exceed the bound.
        EXPECT_EQ(tokens(m.messages()), (Tokens{"uQ0", "aA0", "uQ1", "aA1", "uQ2"})) << name;

        // The next message tries again, with everything that is still waiting for its summary.
        client->enqueue(FakeLLMClient::text("摘要"));
        add(m, {"aA2"});
        ASSERT_EQ(prompts().size(), 2u) << name;
        // Six messages now and two kept: all four older ones go into one prompt.
        EXPECT_EQ(prompts()[1], std::string(kPrompt) + "[用户]: Q0\n[助手]: A0\n[用户]: Q1\n[助手]: A1\n") << name;
        EXPECT_EQ(tokens(m.messages()), (Tokens{"s【历史对话摘要】\n摘要", "uQ2", "aA2"})) << name;
    }
}

TEST_F(SessionWindowMemoryTest, TheSplitKeepsEveryToolResultWithItsCall) {
    client->enqueue(FakeLLMClient::text("问了 Q0"));
    client->enqueue(FakeLLMClient::text("读了两个文件"));
    auto m = memory(5, 3);
    // The last three messages would start inside the call's group: its whole group stays.
    add(m, {"uQ0", "c2读文件", "t0", "t1", "aA0", "uQ1"});
    // Only Q0 lies before the moved split, so it alone is summarised.
    EXPECT_EQ(prompts(), std::vector<std::string>{std::string(kPrompt) + "[用户]: Q0\n"});
    EXPECT_EQ(tokens(m.messages()), (Tokens{"s【历史对话摘要】\n问了 Q0", "c2读文件", "t0", "t1", "aA0", "uQ1"}));

    // Once the split falls after the group, the call goes with its results; only its text is
    // summarised.
    add(m, {"aA1"});
    // With aA1 the last three are A0, Q1 and A1, so the call and both results leave; the results
    // add no line, the call only its text.
    EXPECT_EQ(prompts().back(), std::string(kPrompt) + "[助手]: 读文件\n");
    EXPECT_EQ(tokens(m.messages()), (Tokens{"s【历史对话摘要】\n问了 Q0\n---\n读了两个文件", "aA0", "uQ1", "aA1"}));
}

TEST_F(SessionWindowMemoryTest, KeepCountsAtTheEdges) {
    struct Case {
        const char* name;
        std::int64_t maxMessages;
        std::int64_t keepRecentCount;
        Tokens added;
        std::size_t requests;
        Tokens after;
    };
    // In the last case four messages exceed 3 and the two older ones are tool results with no
    // call, so they go without a summary request.
    const Case cases[] = {
        {"keeping none summarises everything", 2, 0, {"uQ0", "aA0", "uQ1"}, 1, {"s【历史对话摘要】\nS"}},
        {"keeping more than the bound keeps growing",
         2,
         5,
         {"uQ0", "aA0", "uQ1", "aA1", "uQ2"},
         0,
         {"uQ0", "aA0", "uQ1", "aA1", "uQ2"}},
        {"a negative count keeps none", 1, -3, {"uQ0", "aA0"}, 1, {"s【历史对话摘要】\nS"}},
        {"tool results alone are dropped without a request", 3, 2, {"t7", "t8", "uQ0", "aA0"}, 0, {"uQ0", "aA0"}},
    };
    for (const auto& c : cases) {
        client = std::make_shared<FakeLLMClient>();
        // One answer is queued per case, used only where compaction sends a request.
        client->enqueue(FakeLLMClient::text("S"));
        auto m = memory(c.maxMessages, c.keepRecentCount);
        add(m, c.added);
        EXPECT_EQ(client->requests().size(), c.requests) << c.name;
        EXPECT_EQ(tokens(m.messages()), c.after) << c.name;
    }
}

TEST_F(SessionWindowMemoryTest, MessagesWithoutContentGiveNoLine) {
    client->enqueue(FakeLLMClient::text("S"));
    auto m = memory(4, 1);
    // A call without text, its result and an empty assistant message add no line, so only Q0 is in
    // the prompt.
    add(m, {"uQ0", "c1", "t0", "a", "uQ1"});
    EXPECT_EQ(prompts(), std::vector<std::string>{std::string(kPrompt) + "[用户]: Q0\n"});
    EXPECT_EQ(tokens(m.messages()), (Tokens{"s【历史对话摘要】\nS", "uQ1"}));
}

TEST_F(SessionWindowMemoryTest, ClearEmptiesSystemMessagesSummaryAndHistory) {
    client->enqueue(FakeLLMClient::text("S"));
    auto m = memory(1, 0);
    // With a bound of 1 and none kept, aA0 summarises Q0 and A0, leaving the system message and
    // the summary.
    add(m, {"sRules", "uQ0", "aA0"});
    ASSERT_EQ(tokens(m.messages()), (Tokens{"sRules", "s【历史对话摘要】\nS"}));
    m.clear();
    EXPECT_TRUE(m.messages().empty());
}

TEST_F(SessionWindowMemoryTest, ConcurrentAddsLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;
    // One answer per message, so no compaction runs out of queued answers.
    for (int i = 0; i < kThreads * kPerThread; ++i) client->enqueue(FakeLLMClient::text("S"));
    auto m = memory(6, 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&m, t] {
            for (int i = 0; i < kPerThread; ++i) m.add(LLMMessage::user(std::to_string(t * 100 + i), Date{}));
        });
    for (auto& thread : threads) thread.join();

    // Every message is either in the recent history or in exactly one summary request.
    std::multiset<std::string> seen;
    for (const auto& request : client->requests()) {
        auto prompt = request.messages.at(0).content().value_or("");
        for (std::size_t at = prompt.find("[用户]: "); at != std::string::npos; at = prompt.find("[用户]: ", at + 1))
            seen.insert(prompt.substr(at + 10, prompt.find('\n', at) - at - 10));
    }
    for (const auto& message : m.messages())
        if (message.role() == LLMMessage::Role::user) seen.insert(message.content().value_or(""));
    // All 100 messages are seen, and the set check proves none is counted twice; the ids t*100+i
    // are distinct because i stays below 25.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
}

}  // namespace
