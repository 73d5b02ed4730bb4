#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvane/runtime/AgentRunner.h"
#include "corvane/runtime/Orchestrator.h"

namespace corvane {

// Runs named runners one after another on the same task.
class SequentialOrchestrator final : public Orchestrator {
public:
    struct AgentEntry {
        std::string name;
        std::shared_ptr<AgentRunner> runner;
        // Whether this agent's answer becomes the task of the agents after it.
        bool chainOutput = false;
    };

    explicit SequentialOrchestrator(std::vector<AgentEntry> agents) : agents_(std::move(agents)) {}

    const std::vector<AgentEntry>& agents() const { return agents_; }

    // Each agent in order runs to completion on its runner's own memory (AgentRunner::
    // runToCompletion), all under `context`. An agent whose output is chained hands its answer on
    // as the next task; otherwise the next agent gets the task this one got. Gives the last
    // agent's result (an empty one without agents); the first failure is thrown and stops the
    // agents after it.
    AgentResult run(std::string task, std::shared_ptr<AgentContext> context = nullptr) override;

private:
    const std::vector<AgentEntry> agents_;
};

}  // namespace corvane
