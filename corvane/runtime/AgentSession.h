#pragma once

#include <memory>
#include <string>

#include "corvane/base/Date.h"
#include "corvane/runtime/AgentMemory.h"

namespace corvane {

// One conversation that a SessionStore keeps under its identifier. Copies share the memory.
struct AgentSession {
    std::string id;
    std::shared_ptr<AgentMemory> memory;
    Date createdAt;
};

}  // namespace corvane
