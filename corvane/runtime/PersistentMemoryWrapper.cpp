#include "corvane/runtime/PersistentMemoryWrapper.h"

namespace corvane {

PersistentMemoryWrapper::PersistentMemoryWrapper(std::shared_ptr<AgentMemory> inner,
                                                 std::shared_ptr<SessionMessageStore> store, std::string sessionId)
    : inner_(std::move(inner)), store_(std::move(store)), sessionId_(std::move(sessionId)) {}

void PersistentMemoryWrapper::add(LLMMessage message) {
    std::lock_guard lock(mutex_);
    if (message.role() != LLMMessage::Role::system) {
        try {
            store_->append(message, sessionId_);
        } catch (...) {
            // The store's failure is dropped: the conversation goes on in the inner memory.
        }
    }
    inner_->add(std::move(message));
}

std::vector<LLMMessage> PersistentMemoryWrapper::messages() const {
    std::lock_guard lock(mutex_);
    return inner_->messages();
}

void PersistentMemoryWrapper::clear() {
    std::lock_guard lock(mutex_);
    inner_->clear();
}

}  // namespace corvane
