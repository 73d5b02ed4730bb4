#pragma once

#include <memory>
#include <string>

#include "corvane/runtime/AgentResult.h"

namespace corvane {

class AgentContext;

// Runs one task through a set of agents and gives the outcome.
class Orchestrator {
public:
    virtual ~Orchestrator() = default;

    // Blocks until the task is done. Throws ErrorException with the failure of a run.
    virtual AgentResult run(std::string task, std::shared_ptr<AgentContext> context) = 0;
};

}  // namespace corvane
