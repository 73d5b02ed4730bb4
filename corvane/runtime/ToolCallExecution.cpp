#include "corvane/runtime/ToolCallExecution.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/DeadlineTimer.h"
#include "corvane/runtime/ErrorException.h"
#include "corvane/runtime/ToolRegistry.h"

namespace corvane {
namespace {

// Runs the tool on the calling thread against the time-out, which the shared deadline timer
// enforces by asking the tool to stop; armed as the tool starts, so a call that waited for a thread
// still gets its whole time-out. Whichever ends first decides the outcome: a tool that returns after its
// time-out was reached reports the time-out, whatever it returned.
ToolResult raceToolAgainstTimeout(Tool& tool, const ToolCall& call, AgentContext& context,
                                  std::chrono::nanoseconds timeout) {
    std::stop_source toolStop;
    // A stopped run asks the tool to stop as well, so a long tool can end early; one that starts
    // after the run was stopped finds its token fired already.
    std::stop_callback stopWithRun(context.cancellationToken(), [&toolStop] { toolStop.request_stop(); });
    const auto deadline = DeadlineTimer::shared().arm(timeout, toolStop);
    std::optional<ToolResult> result;
    std::exception_ptr exception;
    try {
        result = tool.execute(call.arguments, toolStop.get_token());
    } catch (...) {
        exception = std::current_exception();
    }

    if (deadline.fired()) throw ErrorException(AgentError::toolTimeout(call.name));
    if (exception) std::rethrow_exception(exception);
    CorvaneLogger::tool().info("[Corvane] execute done: name=" + call.name +
                               " success=" + (result->isSuccess ? "true" : "false"));
    return std::move(*result);
}

// One call: look the tool up, ask the user where the tool wants it, then run it against the
// time-out. Throws ErrorException (or whatever the tool threw) when the call fails.
ToolResult executeToolCall(const ToolCall& call, const ToolRegistry& registry, AgentContext& context,
                           std::chrono::nanoseconds timeout) {
    const auto& log = CorvaneLogger::tool();
    log.info("[Corvane] execute start: name=" + call.name);
    auto tool = registry.lookup(call.name);
    if (!tool) {
        log.error("[Corvane] tool not found: " + call.name);
        throw ErrorException(AgentError::toolNotFound(call.name));
    }
    auto approved = tool->requestConfirmation(call.arguments, context.confirmationGate());
    if (approved == false) {
        log.info("[Corvane] confirmation declined: name=" + call.name);
        return ToolResult::declinedByUser();
    }
    if (approved) log.info("[Corvane] confirmation approved: name=" + call.name);
    return raceToolAgainstTimeout(*tool, call, context, timeout);
}

// The call's record. Whatever the tool produced is capped here, before anything logs, copies or
// measures the whole text.
ToolCallExecution executeRecorded(const ToolCall& call, const ToolRegistry& registry, AgentContext& context,
                                  std::chrono::nanoseconds timeout) {
    try {
        auto result = executeToolCall(call, registry, context, timeout);
        result.content = ToolResult::cappedContent(std::move(result.content));
        return {call, std::move(result), std::nullopt};
    } catch (...) {
        auto error = errorFromException(std::current_exception());
        const auto description = ToolResult::cappedContent(error.description());
        CorvaneLogger::tool().error("[Corvane] execute failed: name=" + call.name + " error=" + description);
        return {call, ToolResult::failure(description), std::move(error)};
    }
}

// Keeps the batch's gate observer registered exactly as long as the batch runs.
class ObserverRegistration {
public:
    ObserverRegistration(ConfirmationGate& gate, const AwaitingConfirmationCallback& callback) : gate_(gate) {
        if (!callback) return;
        id_ = gate_.addObserver([callback](const std::optional<ConfirmationGate::Request>& request) {
            if (request) callback(request->toolName, request->message);
        });
    }
    ~ObserverRegistration() {
        if (id_) gate_.removeObserver(*id_);
    }
    ObserverRegistration(const ObserverRegistration&) = delete;
    ObserverRegistration& operator=(const ObserverRegistration&) = delete;

private:
    ConfirmationGate& gate_;
    std::optional<std::string> id_;
};

}  // namespace

std::size_t toolCallWorkerCount() {
    static const std::size_t count = std::max(4u, 2 * std::thread::hardware_concurrency());
    return count;
}

std::vector<ToolCallExecution> executeToolCalls(const std::vector<ToolCall>& calls,
                                                const AwaitingConfirmationCallback& onAwaitingConfirmation,
                                                const ToolRegistry& registry, AgentContext& context,
                                                std::chrono::nanoseconds timeout) {
    ObserverRegistration observer(context.confirmationGate(), onAwaitingConfirmation);
    std::vector<std::optional<ToolCallExecution>> slots(calls.size());
    if (!calls.empty()) {
        std::atomic<std::size_t> nextCall{0};
        const auto work = [&] {
            for (auto i = nextCall++; i < calls.size(); i = nextCall++)
                slots[i] = executeRecorded(calls[i], registry, context, timeout);
        };
        // This thread works too, then waits for the others (they join when they go out of scope).
        std::vector<std::jthread> others;
        for (std::size_t i = 1; i < std::min(calls.size(), toolCallWorkerCount()); ++i) others.emplace_back(work);
        work();
    }
    std::vector<ToolCallExecution> executions;
    executions.reserve(slots.size());
    for (auto& slot : slots) executions.push_back(std::move(*slot));
    return executions;
}

}  // namespace corvane
