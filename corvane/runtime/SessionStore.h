#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/runtime/AgentMemory.h"
#include "corvane/runtime/AgentSession.h"
#include "corvane/runtime/SessionMessageStore.h"

namespace corvane {

// Keeps one conversation memory per session identifier, so a runner can continue a conversation
// across runs (AgentRunner::run with a session identifier). It holds at most `maxSessions`
// sessions and evicts the least recently used. With a message store, a new session starts with
// the session's stored messages and writes each later non-system message back.
//
// Operations run one at a time under one lock; creating a session holds it while the memory
// factory, the new memory and the message store work (so two requests for one new identifier
// build it once). They must not call the store back.
class SessionStore {
public:
    // Makes the memory of each new session; called under the store's lock, from any thread.
    using MemoryFactory = std::function<std::shared_ptr<AgentMemory>()>;

    SessionStore(std::int64_t maxSessions, std::int64_t windowSize, MemoryFactory memoryFactory,
                 std::shared_ptr<SessionMessageStore> messageStore = nullptr);

    // The session of `id`, which becomes the most recently used. An existing session comes back
    // unchanged (`systemPrompt` is then ignored). A new one gets a memory from the factory with
    // `systemPrompt` as a system message (none when empty), then, with a message store, the
    // session's stored messages (at most `windowSize`; none when loading fails), and is then
    // wrapped so that later messages are written back (PersistentMemoryWrapper); afterwards the
    // least recently used sessions beyond `maxSessions` are evicted.
    AgentSession session(const std::string& id, const std::string& systemPrompt);
    // Forgets the session and deletes its stored messages (also for an identifier not held here);
    // a failure of the message store is dropped.
    void removeSession(const std::string& id);
    // Forgets the session; its stored messages stay.
    void evictFromMemory(const std::string& id);
    // Forgets every session; the stored messages stay.
    void removeAllSessions();

    std::size_t sessionCount() const;
    // The identifiers, most recently used first.
    std::vector<std::string> sessionIds() const;
    // Drops the least recently used sessions while more than `maxSessions` are held. A caller
    // still holding an evicted session keeps a working memory; the message store is not told.
    void evictIfNeeded();

private:
    AgentSession createLocked(const std::string& id, const std::string& systemPrompt);
    void forgetLocked(const std::string& id);
    void evictIfNeededLocked();

    const std::int64_t maxSessions_;
    const std::int64_t windowSize_;
    const MemoryFactory memoryFactory_;
    const std::shared_ptr<SessionMessageStore> messageStore_;

    mutable std::mutex mutex_;
    std::map<std::string, AgentSession> sessions_;
    std::deque<std::string> lruOrder_;  // most recently used first
};

}  // namespace corvane
