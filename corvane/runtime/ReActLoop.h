#pragma once

#include "corvane/base/Clock.h"
#include "corvane/runtime/AgentLoop.h"

namespace corvane {

// The standard loop: ask the model, run the tools it calls, feed the results back, and repeat
// until it answers without tool calls. It keeps nothing between runs, so one loop may serve any
// number of runs at the same time.
//
// The task becomes a user message, and every message the run writes carries the run's message
// time (taken once at the start), except the hints and corrections it adds, which carry the time
// they were added. Cancellation is checked before every chunk of an answer and at every step
// boundary. Each tool call is answered by a tool message, also a call whose arguments do not parse,
// so the conversation stays acceptable to every vendor.
class ReActLoop final : public AgentLoop {
public:
    // `clock` gives the run's times; it must outlive the runs.
    explicit ReActLoop(const Clock& clock) : clock_(clock) {}

    Stream<AgentStep> run(std::string task, std::shared_ptr<LLMClient> llmClient,
                          std::shared_ptr<ToolRegistry> toolRegistry, std::shared_ptr<AgentMemory> memory,
                          AgentConfig config, std::shared_ptr<AgentContext> context) override;

private:
    const Clock& clock_;
};

}  // namespace corvane
