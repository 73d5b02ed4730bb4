#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/runtime/AgentMemory.h"

namespace corvane {

// The standard memory: system messages kept apart from the history, which is bounded by
// `maxMessages` (system messages do not count). When the history grows past the bound, whole
// turns go from the front; an assistant message with tool calls never loses the tool messages
// that answer it.
//
// The history falls into groups: an assistant message with tool calls together with the tool
// messages right after it; a run of tool messages that follows no such message; any other single
// message. A turn is a user message with everything up to the next user message.
//
// Operations run one at a time under one lock. `onEvict` runs inside the operation that evicts,
// under that lock, before it returns: it must hand the messages on and never call the buffer.
class ConversationBuffer final : public AgentMemory {
public:
    using EvictionCallback = std::function<void(const std::vector<LLMMessage>& evicted)>;

    // The history starts with the non-system messages of `initialMessages` (system messages are
    // dropped), evicted down to the bound; `onEvict` already hears of that eviction. A bound below
    // 1 is allowed: eviction then stops once only the oldest user message is left.
    explicit ConversationBuffer(std::int64_t maxMessages, std::vector<LLMMessage> initialMessages = {},
                                EvictionCallback onEvict = nullptr);

    std::int64_t maxMessages() const { return maxMessages_; }

    // A system message joins the system messages; any other joins the history, which is then
    // evicted down to the bound.
    void append(LLMMessage message);
    // One eviction step: the oldest turn goes, or, when the history is a single turn, the oldest
    // group after its user message. Does nothing when the history is a lone user message.
    void evictOldestTurn();
    // Removes the group that starts at `index` (nothing when out of range), without eviction
    // callback: the caller asked for it.
    void removeGroup(std::int64_t index);
    // A copy of the group at the head of the history; empty for an empty history.
    std::vector<LLMMessage> oldestGroup() const;

    // The system messages followed by the history.
    std::vector<LLMMessage> messages() const override;
    // Empties both the system messages and the history.
    void clear() override;
    // Empties the history; the system messages stay.
    void clearHistory();
    // The history becomes `messages` without their system messages, evicted down to the bound;
    // the system messages stay as they were.
    void replaceHistory(std::vector<LLMMessage> messages);
    // The system messages become one message with `text` as it is, or none when `text` is only
    // white space and line breaks.
    void replaceSystemPrompt(const std::string& text);

    std::int64_t historyCount() const;
    std::int64_t totalCount() const;

    // As a memory: add() is append().
    void add(LLMMessage message) override { append(std::move(message)); }

private:
    std::size_t groupEndLocked(std::size_t index) const;
    bool evictOldestTurnLocked();
    void evictToBoundLocked();
    void appendToHistoryLocked(std::vector<LLMMessage> messages);

    const std::int64_t maxMessages_;
    const EvictionCallback onEvict_;
    mutable std::mutex mutex_;
    std::vector<LLMMessage> systemMessages_;
    std::vector<LLMMessage> history_;
};

}  // namespace corvane
