/*
 * Checks SessionStore, which hands out sessions by id from a store ordered by recent use, building
 * each new one with the memory factory and evicting the least recently used one past its capacity.
 * With a message store, a new session's memory is a PersistentMemoryWrapper that starts from the
 * stored history and writes new non-system messages back; without one the session holds the
 * factory's memory as is. Evicting only forgets a session in memory, while removing it also
 * deletes its stored messages. The constructor takes the capacity first and then the count passed
 * with each load.
 */
#include "corvane/runtime/SessionStore.h"

#include <gtest/gtest.h>

#include <thread>

#include "corvane/runtime/ConversationBuffer.h"
#include "corvane/runtime/PersistentMemoryWrapper.h"
#include "tests/corvane/runtime/FakeMessageStore.h"
#include "tests/corvane/runtime/MessageTokens.h"

using namespace corvane;
using namespace message_tokens;
using Ids = std::vector<std::string>;

namespace {

class SessionStoreTest : public ::testing::Test {
protected:
    // Counts each memory built, so tests can tell a new session from a reused one.
    SessionStore::MemoryFactory factory() {
        return [this] {
            ++memoriesMade;
            return std::make_shared<ConversationBuffer>(40);
        };
    }

    int memoriesMade = 0;
};

bool isWrapped(const AgentSession& session) {
    return std::dynamic_pointer_cast<PersistentMemoryWrapper>(session.memory) != nullptr;
}

TEST_F(SessionStoreTest, EvictsTheLeastRecentlyUsedSession) {
    SessionStore store(2, 20, factory());
    const auto firstA = store.session("a", "");
    store.session("b", "");
    store.session("c", "");
    // Ids run from most to least recently used; with capacity 2, adding c evicted a.
    EXPECT_EQ(store.sessionIds(), (Ids{"c", "b"}));

    // a was evicted: asking again builds it anew, and now b is the least recently used.
    const auto secondA = store.session("a", "");
    EXPECT_NE(secondA.memory, firstA.memory);
    EXPECT_EQ(store.sessionIds(), (Ids{"a", "c"}));
    EXPECT_EQ(store.sessionCount(), 2u);
    // Four memories: a, b, c, and a again after its eviction.
    EXPECT_EQ(memoriesMade, 4);

    // Whoever still holds an evicted session keeps a working memory.
    firstA.memory->add(LLMMessage::user("still here", Date{}));
    EXPECT_EQ(tokens(firstA.memory->messages()), Tokens{"ustill here"});
}

TEST_F(SessionStoreTest, AnExistingSessionMovesToTheFrontUnchanged) {
    SessionStore store(3, 20, factory());
    const auto a = store.session("a", "Rules");
    store.session("b", "");
    const auto again = store.session("a", "Other rules");
    EXPECT_EQ(again.memory, a.memory);
    EXPECT_EQ(again.createdAt, a.createdAt);
    EXPECT_EQ(store.sessionIds(), (Ids{"a", "b"}));
    // The system prompt given on first use stays; "Other rules" is ignored for an existing
    // session.
    EXPECT_EQ(tokens(again.memory->messages()), Tokens{"sRules"});
    EXPECT_EQ(memoriesMade, 2);
}

TEST_F(SessionStoreTest, WithoutAMessageStoreASessionIsItsPlainMemory) {
    SessionStore store(3, 20, factory());
    const auto empty = store.session("a", "");
    EXPECT_FALSE(isWrapped(empty));
    // An empty system prompt adds no message.
    EXPECT_TRUE(empty.memory->messages().empty());
    EXPECT_EQ(empty.id, "a");
    EXPECT_EQ(tokens(store.session("b", "  ").memory->messages()), Tokens{"s  "});  // not trimmed
}

TEST_F(SessionStoreTest, WithAMessageStoreASessionStartsWithItsHistoryAndWritesBack) {
    auto messageStore = std::make_shared<FakeMessageStore>(std::map<std::string, Tokens>{{"a", {"uQ0", "aA0"}}});
    SessionStore store(3, 20, factory(), messageStore);
    const auto a = store.session("a", "Rules");
    EXPECT_TRUE(isWrapped(a));
    EXPECT_EQ(tokens(a.memory->messages()), (Tokens{"sRules", "uQ0", "aA0"}));
    // Each load names the session id with the count 20 given to the store.
    EXPECT_EQ(messageStore->loads(), Ids{"a:20"});
    EXPECT_TRUE(messageStore->appended().empty());  // what was loaded is not written back

    a.memory->add(LLMMessage::system("More rules", Date{}));
    a.memory->add(LLMMessage::user("Q1", Date{}));
    // Only the user message is appended; the system message added later is not.
    EXPECT_EQ(messageStore->appended(), Ids{"a:uQ1"});
}

TEST_F(SessionStoreTest, AFailingMessageStoreCostsOnlyTheHistory) {
    // With the fake store set to fail, the session still works, just without its stored history.
    auto messageStore = std::make_shared<FakeMessageStore>(std::map<std::string, Tokens>{{"a", {"uQ0"}}}, true);
    SessionStore store(3, 20, factory(), messageStore);
    const auto a = store.session("a", "Rules");
    a.memory->add(LLMMessage::user("Q1", Date{}));
    EXPECT_EQ(tokens(a.memory->messages()), (Tokens{"sRules", "uQ1"}));

    store.removeSession("a");
    // Removal still reaches the store's delete.
    EXPECT_EQ(messageStore->deleted(), Ids{"a"});
    EXPECT_EQ(store.sessionCount(), 0u);
}

TEST_F(SessionStoreTest, EvictingKeepsTheStoredMessagesRemovingDeletesThem) {
    auto messageStore = std::make_shared<FakeMessageStore>();
    SessionStore store(5, 20, factory(), messageStore);
    for (const auto* id : {"a", "b", "c"}) store.session(id, "");

    store.evictFromMemory("a");
    store.evictFromMemory("unknown");
    EXPECT_TRUE(messageStore->deleted().empty());
    store.removeSession("b");
    store.removeSession("unknown");
    // removeSession passes even an unknown id on to the store; evictFromMemory deletes nothing.
    EXPECT_EQ(messageStore->deleted(), (Ids{"b", "unknown"}));
    EXPECT_EQ(store.sessionIds(), Ids{"c"});

    store.session("d", "");
    store.removeAllSessions();
    EXPECT_EQ(store.sessionCount(), 0u);
    EXPECT_TRUE(store.sessionIds().empty());
    // removeAllSessions clears the store in memory but deletes no stored messages.
    EXPECT_EQ(messageStore->deleted(), (Ids{"b", "unknown"}));
}

TEST_F(SessionStoreTest, ConcurrentRequestsForOneNewSessionBuildItOnce) {
    auto messageStore = std::make_shared<FakeMessageStore>();
    SessionStore store(4, 20, factory(), messageStore);
    std::vector<std::shared_ptr<AgentMemory>> memories(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < memories.size(); ++i)
        threads.emplace_back([&, i] {
            memories[i] = store.session("shared", "Rules").memory;
            memories[i]->add(LLMMessage::user(std::to_string(i), Date{}));
            store.session("other" + std::to_string(i % 3), "");
        });
    for (auto& thread : threads) thread.join();

    for (const auto& memory : memories) EXPECT_EQ(memory, memories[0]);
    // One system message plus one user message from each thread; only the user messages are
    // appended.
    EXPECT_EQ(memories[0]->messages().size(), 1u + memories.size());
    EXPECT_EQ(messageStore->appended().size(), memories.size());
    EXPECT_EQ(store.sessionCount(), 4u);
    // Eight threads share one session built once, plus other0 to other2: four sessions fit the
    // capacity of 4, so none is evicted and only four memories are made.
    EXPECT_EQ(memoriesMade, 4);
}

}  // namespace
