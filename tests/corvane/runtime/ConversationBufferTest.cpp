#include "corvane/runtime/ConversationBuffer.h"

#include <gtest/gtest.h>

#include <thread>

#include "corvane/base/Clock.h"
#include "tests/corvane/runtime/MessageTokens.h"

using namespace corvane;
using namespace message_tokens;

namespace {

// A turn-by-turn history of `count` messages: uQ0, aA0, uQ1, aA1, ...
Tokens turns(int count) {
    Tokens out;
    for (int i = 0; i < count; ++i) out.push_back((i % 2 ? "aA" : "uQ") + std::to_string(i / 2));
    return out;
}

Tokens concat(Tokens a, const Tokens& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

struct EvictionCase {
    std::string label;
    std::int64_t bound;
    Tokens initial;                                 // given at creation
    std::function<void(ConversationBuffer&)> then;  // empty: creation alone
    Tokens expected;                                // messages(): system messages, then the history
    std::vector<Tokens> evicted;                    // what onEvict received, call by call
};

TEST(ConversationBufferTest, EvictsWholeTurnsFromTheFront) {
    auto append = [](std::string t) { return [t](ConversationBuffer& b) { b.append(message(t)); }; };
    const std::vector<EvictionCase> cases{
        {"a system message is never counted nor evicted", 40, turns(40), append("sP"), concat({"sP"}, turns(40)), {}},
        {"the oldest turn goes whole", 4, {"uA", "aA", "uB", "aB"}, append("aC"), {"uB", "aB", "aC"}, {{"uA", "aA"}}},
        {"a turn with tool calls goes whole, leaving less than the bound",
         4,
         {"uQ", "c1x", "t1", "aD"},
         append("uN"),
         {"uN"},
         {{"uQ", "c1x", "t1", "aD"}}},
        {"a single turn keeps its question and loses its oldest answer group",
         3,
         {},
         [](ConversationBuffer& b) {
             b.replaceHistory(messages({"uQ", "c2x", "t1", "t2"}));
         },
         {"uQ"},
         {{"c2x", "t1", "t2"}}},
        {"a lone question keeps it; the new answer goes", 1, {"uQ"}, append("aR"), {"uQ"}, {{"aR"}}},
        {"tool calls go with their answers, group by group",
         3,
         {"uQ", "c1x", "t1", "c1y", "t2"},
         nullptr,
         {"uQ", "c1y", "t2"},
         {{"c1x", "t1"}}},
        {"leading tool messages go together", 3, {"t1", "t2", "uQ", "aA"}, nullptr, {"uQ", "aA"}, {{"t1", "t2"}}},
        {"a leading call goes with its results", 2, {"c1x", "t1", "uQ"}, nullptr, {"uQ"}, {{"c1x", "t1"}}},
        {"a leading plain answer goes alone", 2, {"aA", "uQ", "aB"}, nullptr, {"uQ", "aB"}, {{"aA"}}},
        {"creation drops system messages", 5, {"sP", "uQ", "aA"}, nullptr, {"uQ", "aA"}, {}},
        {"a bound below 1 still ends", 0, {"uQ", "aA"}, nullptr, {"uQ"}, {{"aA"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Tokens> evicted;
        ConversationBuffer buffer(c.bound, messages(c.initial),
                                  [&](const std::vector<LLMMessage>& gone) { evicted.push_back(tokens(gone)); });
        if (c.then) c.then(buffer);
        EXPECT_EQ(tokens(buffer.messages()), c.expected);
        EXPECT_EQ(evicted, c.evicted);
        EXPECT_LE(buffer.historyCount(), std::max<std::int64_t>(c.bound, 1));
    }
}

struct GroupCase {
    std::string label;
    Tokens history;
    std::int64_t index;
    Tokens afterRemoval;
    Tokens oldestGroup;
};

TEST(ConversationBufferTest, GroupsAreRemovedAndReadWhole) {
    const std::vector<GroupCase> cases{
        {"a call with its results", {"c1x", "t1", "t2", "uQ"}, 0, {"uQ"}, {"c1x", "t1", "t2"}},
        {"a call at the end of the history", {"uQ", "c2x", "t1"}, 1, {"uQ"}, {"uQ"}},
        {"a run of tool messages", {"uQ", "t1", "t2", "aA"}, 1, {"uQ", "aA"}, {"uQ"}},
        {"a plain answer alone", {"aA", "t1"}, 0, {"t1"}, {"aA"}},
        {"a call without calls is plain", {"c0x", "t1"}, 0, {"t1"}, {"c0x"}},
        {"an index past the end", {"uQ", "aA"}, 2, {"uQ", "aA"}, {"uQ"}},
        {"a negative index", {"uQ", "aA"}, -1, {"uQ", "aA"}, {"uQ"}},
        {"an empty history", {}, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        int evictions = 0;
        ConversationBuffer buffer(40, messages(c.history), [&](const auto&) { ++evictions; });
        EXPECT_EQ(tokens(buffer.oldestGroup()), c.oldestGroup);
        EXPECT_EQ(tokens(buffer.messages()), c.history);  // reading the group changes nothing
        buffer.removeGroup(c.index);
        EXPECT_EQ(tokens(buffer.messages()), c.afterRemoval);
        EXPECT_EQ(evictions, 0);  // a removal on request is no eviction
    }
}

TEST(ConversationBufferTest, EvictOldestTurnTakesOneStepOnRequest) {
    std::vector<Tokens> evicted;
    ConversationBuffer buffer(40, messages({"uA", "c1x", "t1", "aA", "uB", "aB"}),
                              [&](const auto& gone) { evicted.push_back(tokens(gone)); });
    buffer.evictOldestTurn();
    buffer.evictOldestTurn();
    buffer.evictOldestTurn();  // the lone question stays
    EXPECT_EQ(tokens(buffer.messages()), (Tokens{"uB"}));
    EXPECT_EQ(evicted, (std::vector<Tokens>{{"uA", "c1x", "t1", "aA"}, {"aB"}}));
}

TEST(ConversationBufferTest, SystemPromptIsKeptApartFromTheHistory) {
    ConversationBuffer buffer(3);
    buffer.append(message("sOld"));
    buffer.append(message("sOlder"));
    buffer.append(message("uQ"));

    auto before = SystemClock::shared().now();
    buffer.replaceSystemPrompt("  你是助手  \n");
    auto all = buffer.messages();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].role(), LLMMessage::Role::system);
    EXPECT_EQ(all[0].content(), "  你是助手  \n");  // stored untrimmed
    EXPECT_FALSE(all[0].toolCalls() || all[0].toolCallId() || all[0].name() || all[0].reasoningContent());
    EXPECT_GE(all[0].createdAt(), before);
    EXPECT_LE(all[0].createdAt(), SystemClock::shared().now());

    buffer.replaceSystemPrompt(" \n\t\u2028 ");
    EXPECT_EQ(tokens(buffer.messages()), (Tokens{"uQ"}));

    buffer.replaceSystemPrompt("P");
    buffer.replaceHistory(messages({"sIgnored", "uA", "aA", "uB"}));
    EXPECT_EQ(tokens(buffer.messages()), (Tokens{"sP", "uA", "aA", "uB"}));
    EXPECT_EQ(buffer.historyCount(), 3);
    EXPECT_EQ(buffer.totalCount(), 4);

    buffer.clearHistory();
    EXPECT_EQ(tokens(buffer.messages()), (Tokens{"sP"}));
    buffer.append(message("uC"));
    AgentMemory& memory = buffer;
    memory.add(message("aC"));
    EXPECT_EQ(tokens(memory.messages()), (Tokens{"sP", "uC", "aC"}));
    memory.clear();
    EXPECT_TRUE(buffer.messages().empty());
    EXPECT_EQ(buffer.totalCount(), 0);
}

// Several threads write into one buffer: every message either stays or reaches the eviction
// callback exactly once, and no reader ever sees the history above its bound.
TEST(ConversationBufferTest, ConcurrentWritersAndReadersKeepTheBound) {
    constexpr int kWriters = 4;
    constexpr int kTurnsEach = 50;
    std::atomic<std::size_t> evictedCount{0};
    ConversationBuffer buffer(10, {}, [&](const auto& gone) { evictedCount += gone.size(); });
    std::atomic<bool> overBound{false};
    {
        std::vector<std::jthread> threads;
        for (int w = 0; w < kWriters; ++w) {
            threads.emplace_back([&, w] {
                for (int i = 0; i < kTurnsEach; ++i) {
                    buffer.add(message("u" + std::to_string(w)));
                    buffer.add(message("a" + std::to_string(w)));
                }
            });
        }
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (buffer.historyCount() > 10 || buffer.messages().size() > 10) overBound = true;
        });
    }
    EXPECT_FALSE(overBound);
    EXPECT_EQ(evictedCount + buffer.historyCount(), std::size_t{kWriters * kTurnsEach * 2});
}
