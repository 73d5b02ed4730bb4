#pragma once

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane/runtime/SessionMessageStore.h"
#include "tests/corvane/runtime/MessageTokens.h"

// A message store in memory that records what it was asked, in the compact message notation. When
// `failing` is set, every operation throws (after recording the call).
class FakeMessageStore : public corvane::SessionMessageStore {
public:
    explicit FakeMessageStore(std::map<std::string, message_tokens::Tokens> stored = {}, bool failing = false)
        : stored_(std::move(stored)), failing_(failing) {}

    void append(const corvane::LLMMessage& message, const std::string& sessionId) override {
        std::lock_guard lock(mutex_);
        appended_.push_back(sessionId + ":" + message_tokens::token(message));
        failIfAsked();
        stored_[sessionId].push_back(message_tokens::token(message));
    }

    std::vector<corvane::LLMMessage> loadMessages(const std::string& sessionId, std::int64_t limit) override {
        std::lock_guard lock(mutex_);
        loads_.push_back(sessionId + ":" + std::to_string(limit));
        failIfAsked();
        return message_tokens::messages(stored_[sessionId]);
    }

    void deleteSession(const std::string& sessionId) override {
        std::lock_guard lock(mutex_);
        deleted_.push_back(sessionId);
        failIfAsked();
        stored_.erase(sessionId);
    }

    // "<session>:<token>" for each append, "<session>:<limit>" for each load, the identifiers of
    // each delete.
    std::vector<std::string> appended() const { return locked(appended_); }
    std::vector<std::string> loads() const { return locked(loads_); }
    std::vector<std::string> deleted() const { return locked(deleted_); }

private:
    void failIfAsked() const {
        if (failing_) throw std::runtime_error("store unavailable");
    }
    std::vector<std::string> locked(const std::vector<std::string>& list) const {
        std::lock_guard lock(mutex_);
        return list;
    }

    mutable std::mutex mutex_;
    std::map<std::string, message_tokens::Tokens> stored_;
    const bool failing_;
    std::vector<std::string> appended_;
    std::vector<std::string> loads_;
    std::vector<std::string> deleted_;
};
