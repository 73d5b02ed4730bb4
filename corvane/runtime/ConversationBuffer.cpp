#include "corvane/runtime/ConversationBuffer.h"

#include <algorithm>
#include <iterator>

#include "corvane/base/Clock.h"
#include "corvane/base/Text.h"
#include "corvane/runtime/MessageGroups.h"

namespace corvane {
namespace {

using Role = LLMMessage::Role;

bool isUser(const LLMMessage& message) { return message.role() == Role::user; }

}  // namespace

ConversationBuffer::ConversationBuffer(std::int64_t maxMessages, std::vector<LLMMessage> initialMessages,
                                       EvictionCallback onEvict)
    : maxMessages_(maxMessages), onEvict_(std::move(onEvict)) {
    std::lock_guard lock(mutex_);
    appendToHistoryLocked(std::move(initialMessages));
    evictToBoundLocked();
}

void ConversationBuffer::append(LLMMessage message) {
    std::lock_guard lock(mutex_);
    if (message.role() == Role::system) {
        systemMessages_.push_back(std::move(message));
        return;
    }
    history_.push_back(std::move(message));
    evictToBoundLocked();
}

void ConversationBuffer::evictOldestTurn() {
    std::lock_guard lock(mutex_);
    evictOldestTurnLocked();
}

void ConversationBuffer::removeGroup(std::int64_t index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= history_.size()) return;
    auto begin = static_cast<std::size_t>(index);
    history_.erase(history_.begin() + begin, history_.begin() + groupEndLocked(begin));
}

std::vector<LLMMessage> ConversationBuffer::oldestGroup() const {
    std::lock_guard lock(mutex_);
    if (history_.empty()) return {};
    return {history_.begin(), history_.begin() + groupEndLocked(0)};
}

std::vector<LLMMessage> ConversationBuffer::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<LLMMessage> all;
    all.reserve(systemMessages_.size() + history_.size());
    all.insert(all.end(), systemMessages_.begin(), systemMessages_.end());
    all.insert(all.end(), history_.begin(), history_.end());
    return all;
}

void ConversationBuffer::clear() {
    std::lock_guard lock(mutex_);
    systemMessages_.clear();
    history_.clear();
}

void ConversationBuffer::clearHistory() {
    std::lock_guard lock(mutex_);
    history_.clear();
}

void ConversationBuffer::replaceHistory(std::vector<LLMMessage> messages) {
    std::lock_guard lock(mutex_);
    history_.clear();
    appendToHistoryLocked(std::move(messages));
    evictToBoundLocked();
}

void ConversationBuffer::replaceSystemPrompt(const std::string& text) {
    bool keep = !text::trimWhitespaceAndNewlines(text).empty();
    auto now = SystemClock::shared().now();
    std::lock_guard lock(mutex_);
    systemMessages_.clear();
    if (keep) systemMessages_.push_back(LLMMessage::system(text, now));
}

std::int64_t ConversationBuffer::historyCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(history_.size());
}

std::int64_t ConversationBuffer::totalCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(systemMessages_.size() + history_.size());
}

std::size_t ConversationBuffer::groupEndLocked(std::size_t index) const {
    return MessageGroups::groupEnd(history_, index);
}

bool ConversationBuffer::evictOldestTurnLocked() {
    if (history_.empty()) return false;
    std::size_t begin = 0;
    std::size_t end = 0;
    if (isUser(history_.front())) {
        auto nextUser = std::find_if(history_.begin() + 1, history_.end(), isUser);
        if (nextUser != history_.end()) {
            end = static_cast<std::size_t>(nextUser - history_.begin());
        } else {
            // The history is a single turn: its question stays, its oldest answer group goes.
            if (history_.size() < 2) return false;
            begin = 1;
            end = groupEndLocked(1);
        }
    } else {
        end = groupEndLocked(0);
    }
    std::vector<LLMMessage> evicted(std::make_move_iterator(history_.begin() + begin),
                                    std::make_move_iterator(history_.begin() + end));
    history_.erase(history_.begin() + begin, history_.begin() + end);
    if (onEvict_) onEvict_(evicted);
    return true;
}

void ConversationBuffer::evictToBoundLocked() {
    while (static_cast<std::int64_t>(history_.size()) > maxMessages_ && evictOldestTurnLocked()) {
    }
}

void ConversationBuffer::appendToHistoryLocked(std::vector<LLMMessage> messages) {
    for (auto& message : messages)
        if (message.role() != Role::system) history_.push_back(std::move(message));
}

}  // namespace corvane
