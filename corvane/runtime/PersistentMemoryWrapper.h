#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/runtime/AgentMemory.h"
#include "corvane/runtime/SessionMessageStore.h"

namespace corvane {

// A memory in front of another that also copies every non-system message it is given into a
// message store, under the session's identifier. The conversation itself stays in the inner
// memory: reading and clearing go there alone, and the store is never read or cleared here. A
// message the store fails to take still reaches the inner memory.
//
// Operations run one at a time, so the store receives the messages in the order the inner memory
// does.
class PersistentMemoryWrapper final : public AgentMemory {
public:
    PersistentMemoryWrapper(std::shared_ptr<AgentMemory> inner, std::shared_ptr<SessionMessageStore> store,
                            std::string sessionId);

    void add(LLMMessage message) override;
    std::vector<LLMMessage> messages() const override;
    void clear() override;

private:
    const std::shared_ptr<AgentMemory> inner_;
    const std::shared_ptr<SessionMessageStore> store_;
    const std::string sessionId_;
    mutable std::mutex mutex_;
};

}  // namespace corvane
