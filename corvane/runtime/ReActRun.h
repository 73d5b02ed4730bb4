#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corvane/base/Clock.h"
#include "corvane/runtime/AgentConfig.h"
#include "corvane/runtime/AgentResult.h"
#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/AgentStepSnapshot.h"
#include "corvane/runtime/ErrorStream.h"
#include "corvane/runtime/LLMStreamChunk.h"
#include "corvane/runtime/LLMToolCall.h"
#include "corvane/runtime/LLMToolSpec.h"
#include "corvane/runtime/ToolCall.h"
#include "corvane/runtime/ToolResult.h"

namespace corvane {

class AgentContext;
class AgentMemory;
class LLMClient;
class ToolRegistry;

// The state and steps of one ReActLoop run, from the task to the completed or failed step. Lives
// on the run's own thread; nothing in it is shared with another run.
class ReActRun {
public:
    ReActRun(std::string task, std::shared_ptr<LLMClient> llmClient, std::shared_ptr<ToolRegistry> toolRegistry,
             std::shared_ptr<AgentMemory> memory, AgentConfig config, std::shared_ptr<AgentContext> context,
             StreamProducer<AgentStep> steps, const Clock& clock);

    // Runs to the end and ends the stream: completed and a normal end, or failed and an error end.
    void execute();

private:
    // What one model request streamed.
    struct Answer {
        std::string content;
        std::string thinking;
        std::vector<LLMToolCall> calls;
    };
    // A call of the answer: parsed, or already answered by the failure to parse it.
    struct PreparedCall {
        ToolCall call;
        std::optional<ToolResult> parseFailure;
    };

    AgentResult runSteps();
    Answer request();
    void handle(const LLMStreamChunk& chunk, Answer& answer);
    void runToolCalls(const Answer& answer);
    std::vector<PreparedCall> prepare(const std::vector<LLMToolCall>& calls) const;
    std::vector<ToolResult> runBatch(const std::vector<PreparedCall>& calls);
    void writeResults(const std::vector<PreparedCall>& calls, const std::vector<ToolResult>& results);
    std::optional<AgentResult> finish(const Answer& answer);

    void record(AgentStepSnapshot::Kind kind);
    void throwIfCancelled() const;
    [[noreturn]] void throwStepLimit() const;

    const std::string task_;
    const std::shared_ptr<LLMClient> llmClient_;
    const std::shared_ptr<ToolRegistry> toolRegistry_;
    const std::shared_ptr<AgentMemory> memory_;
    const AgentConfig config_;
    const std::shared_ptr<AgentContext> context_;
    const StreamProducer<AgentStep> steps_;
    const Clock& clock_;

    Date startTime_;
    Date messageTime_;
    std::set<std::string> toolNames_;
    std::vector<LLMToolSpec> toolSpecs_;
    std::int64_t stepIndex_ = 0;
    std::int64_t validationRetries_ = 0;
    std::int64_t inputTotal_ = 0;
    std::int64_t outputTotal_ = 0;
    std::vector<AgentStepSnapshot> snapshots_;
};

}  // namespace corvane
