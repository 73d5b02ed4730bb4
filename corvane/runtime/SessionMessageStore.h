#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/runtime/LLMMessage.h"

namespace corvane {

// An outside store of conversation messages, keyed by session identifier, that sessions are
// loaded from and written back to (SessionStore, PersistentMemoryWrapper). The library has no
// implementation of its own. Each operation may fail by throwing; the library's callers drop such
// a failure, so a store that is down costs the history, never the run.
class SessionMessageStore {
public:
    virtual ~SessionMessageStore() = default;

    virtual void append(const LLMMessage& message, const std::string& sessionId) = 0;
    // At most `limit` of the session's messages, oldest first.
    virtual std::vector<LLMMessage> loadMessages(const std::string& sessionId, std::int64_t limit) = 0;
    virtual void deleteSession(const std::string& sessionId) = 0;
};

}  // namespace corvane
