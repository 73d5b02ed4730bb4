#pragma once

#include <vector>

#include "corvane/runtime/LLMMessage.h"

namespace corvane {

// Where a run keeps its conversation: the loop adds each message as it arises and reads the whole
// list before every model request. Implementations are shared (std::shared_ptr) and their
// operations run one at a time, whatever thread calls them.
class AgentMemory {
public:
    virtual ~AgentMemory() = default;

    virtual void add(LLMMessage message) = 0;
    virtual std::vector<LLMMessage> messages() const = 0;
    virtual void clear() = 0;
};

}  // namespace corvane
