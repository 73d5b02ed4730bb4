#include "corvane/runtime/SessionStore.h"

#include <algorithm>

#include "corvane/base/Clock.h"
#include "corvane/runtime/PersistentMemoryWrapper.h"

namespace corvane {

SessionStore::SessionStore(std::int64_t maxSessions, std::int64_t windowSize, MemoryFactory memoryFactory,
                           std::shared_ptr<SessionMessageStore> messageStore)
    : maxSessions_(maxSessions),
      windowSize_(windowSize),
      memoryFactory_(std::move(memoryFactory)),
      messageStore_(std::move(messageStore)) {}

AgentSession SessionStore::session(const std::string& id, const std::string& systemPrompt) {
    std::lock_guard lock(mutex_);
    if (auto found = sessions_.find(id); found != sessions_.end()) {
        std::erase(lruOrder_, id);
        lruOrder_.push_front(id);
        return found->second;
    }
    auto created = createLocked(id, systemPrompt);
    sessions_[id] = created;
    lruOrder_.push_front(id);
    evictIfNeededLocked();
    return created;
}

AgentSession SessionStore::createLocked(const std::string& id, const std::string& systemPrompt) {
    auto memory = memoryFactory_();
    const auto now = SystemClock::shared().now();
    if (!systemPrompt.empty()) memory->add(LLMMessage::system(systemPrompt, now));
    if (!messageStore_) return {id, std::move(memory), now};

    // The stored messages go in before the wrapper, so they are not written back a second time.
    std::vector<LLMMessage> stored;
    try {
        stored = messageStore_->loadMessages(id, windowSize_);
    } catch (...) {
        // The session starts without its history.
    }
    for (auto& message : stored) memory->add(std::move(message));
    return {id, std::make_shared<PersistentMemoryWrapper>(std::move(memory), messageStore_, id), now};
}

void SessionStore::removeSession(const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        forgetLocked(id);
    }
    if (!messageStore_) return;
    try {
        messageStore_->deleteSession(id);
    } catch (...) {
        // The stored messages stay behind; the session is gone from here all the same.
    }
}

void SessionStore::evictFromMemory(const std::string& id) {
    std::lock_guard lock(mutex_);
    forgetLocked(id);
}

void SessionStore::removeAllSessions() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
    lruOrder_.clear();
}

std::size_t SessionStore::sessionCount() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

std::vector<std::string> SessionStore::sessionIds() const {
    std::lock_guard lock(mutex_);
    return {lruOrder_.begin(), lruOrder_.end()};
}

void SessionStore::evictIfNeeded() {
    std::lock_guard lock(mutex_);
    evictIfNeededLocked();
}

void SessionStore::forgetLocked(const std::string& id) {
    sessions_.erase(id);
    std::erase(lruOrder_, id);
}

void SessionStore::evictIfNeededLocked() {
    while (static_cast<std::int64_t>(sessions_.size()) > maxSessions_ && !lruOrder_.empty()) {
        sessions_.erase(lruOrder_.back());
        lruOrder_.pop_back();
    }
}

}  // namespace corvane
