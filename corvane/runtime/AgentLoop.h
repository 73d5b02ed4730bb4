#pragma once

#include <memory>
#include <string>

#include "corvane/runtime/AgentConfig.h"
#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/ErrorStream.h"

namespace corvane {

class AgentContext;
class AgentMemory;
class LLMClient;
class ToolRegistry;

// Drives one agent run from the task to the final answer.
class AgentLoop {
public:
    virtual ~AgentLoop() = default;

    // Returns at once; the run works on a thread of its own and feeds the stream, which ends
    // normally after a completed step, or with the run's error after a failed step carrying the
    // same error. The stream holds at most runStreamCapacity steps; the run waits while they wait,
    // until they are read, the stream is dropped or `context` is cancelled. Dropping the stream
    // stops nothing: only `context`'s cancellation does.
    virtual Stream<AgentStep> run(std::string task, std::shared_ptr<LLMClient> llmClient,
                                  std::shared_ptr<ToolRegistry> toolRegistry, std::shared_ptr<AgentMemory> memory,
                                  AgentConfig config, std::shared_ptr<AgentContext> context) = 0;
};

}  // namespace corvane
