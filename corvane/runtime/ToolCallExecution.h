#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/runtime/Error.h"
#include "corvane/runtime/ToolCall.h"
#include "corvane/runtime/ToolResult.h"

namespace corvane {

class AgentContext;
class ToolRegistry;

// The outcome of one tool call of a model answer.
struct ToolCallExecution {
    ToolCall toolCall;
    ToolResult result;
    // What ended the call: a missing tool, the tool's own exception, the time-out. Absent when the
    // tool returned a result (a failed one too) and when the user declined.
    std::optional<Error> error;
};

// Told the tool name and message of each confirmation request that the gate shows while a batch
// runs. Called on whichever thread published or resolved the request.
using AwaitingConfirmationCallback = std::function<void(const std::string& toolName, const std::string& message)>;

// How many calls of one answer run at the same time: twice the processors, at least 4, since
// tools mostly wait (for files, the network, child processes, the user) rather than compute.
std::size_t toolCallWorkerCount();

// Runs the calls of one model answer on toolCallWorkerCount() threads at most (the calling thread
// among them), each taking the next call that has not started, and returns one record per call in
// call order, whatever order they finished in. Never throws for a call: a tool that is not
// registered, a tool's exception and a time-out each become a failed result whose content begins
// "Error: ", and a declined confirmation becomes ToolResult::declinedByUser(). Every content is cut
// to ToolResult::contentLimit bytes (ToolResult::cappedContent) before anything else reads it.
//
// Before a tool that wants the user's consent runs, the call asks the context's gate and waits for
// the answer; `onAwaitingConfirmation` (may be empty) hears of every request the gate shows while
// the batch runs. Only execute() is timed, from the moment it starts, never the wait for the user
// or for a free thread: its std::stop_token fires at `timeout` and when the context is cancelled.
// A timed-out call reports the time-out once the tool has returned, whatever it returned; a tool
// that ignores its token therefore holds its thread, and the batch, until it ends.
std::vector<ToolCallExecution> executeToolCalls(const std::vector<ToolCall>& calls,
                                                const AwaitingConfirmationCallback& onAwaitingConfirmation,
                                                const ToolRegistry& registry, AgentContext& context,
                                                std::chrono::nanoseconds timeout);

}  // namespace corvane
