#pragma once

#include <string>

#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/ErrorStream.h"

namespace pimo {

// What the timed tasks and the handoff scan ask of the planner agent. Called on the main thread.
class AutomationAgent {
public:
    virtual ~AutomationAgent() = default;

    // True while a chat run or an ephemeral run is going; due timed tasks wait until it is false.
    virtual bool isRunning() const = 0;
    // Whether a model client is configured; without one the handoff scan reads nothing.
    virtual bool hasLLMClient() const = 0;
    // Starts a run of `task` on a fresh memory of its own, never the chat's, as the agent's current
    // run (isRunning holds while it goes); returns its steps at once. The stream ends normally after
    // the run, or with the user-facing error of a failed run. An agent without a model yields one
    // failed step and ends normally.
    virtual corvane::Stream<corvane::AgentStep> runEphemeral(std::string task) = 0;
};

}  // namespace pimo
