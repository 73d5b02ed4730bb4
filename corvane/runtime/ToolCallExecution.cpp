#include "corvane/runtime/ToolCallExecution.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/ErrorException.h"
#include "corvane/runtime/ToolRegistry.h"

namespace corvane {
namespace {

// What the tool's thread hands back to the call that waits for it.
struct ToolOutcome {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<ToolResult> result;
    std::exception_ptr exception;
};

// Runs the tool on a thread of its own against the time-out. Whichever ends first decides the
// outcome; on a time-out the tool is asked to stop, and the call returns only once it has.
ToolResult raceToolAgainstTimeout(Tool& tool, const ToolCall& call, AgentContext& context,
                                  std::chrono::nanoseconds timeout) {
    ToolOutcome outcome;
    std::stop_source toolStop;
    // A stopped run asks the tool to stop as well, so a long tool can end early; one that starts
    // after the run was stopped finds its token fired already.
    std::stop_callback stopWithRun(context.cancellationToken(), [&toolStop] { toolStop.request_stop(); });
    std::jthread worker([&] {
        std::optional<ToolResult> result;
        std::exception_ptr exception;
        try {
            result = tool.execute(call.arguments, toolStop.get_token());
        } catch (...) {
            exception = std::current_exception();
        }
        {
            std::lock_guard lock(outcome.mutex);
            outcome.result = std::move(result);
            outcome.exception = exception;
            outcome.done = true;
        }
        outcome.finished.notify_all();
    });

    bool finishedInTime = false;
    {
        std::unique_lock lock(outcome.mutex);
        finishedInTime = outcome.finished.wait_for(lock, timeout, [&] { return outcome.done; });
    }
    if (!finishedInTime) toolStop.request_stop();
    worker.join();

    if (!finishedInTime) throw ErrorException(AgentError::toolTimeout(call.name));
    if (outcome.exception) std::rethrow_exception(outcome.exception);
    CorvaneLogger::tool().info("[Corvane] execute done: name=" + call.name +
                               " success=" + (outcome.result->isSuccess ? "true" : "false"));
    return std::move(*outcome.result);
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

ToolCallExecution executeRecorded(const ToolCall& call, const ToolRegistry& registry, AgentContext& context,
                                  std::chrono::nanoseconds timeout) {
    try {
        return {call, executeToolCall(call, registry, context, timeout), std::nullopt};
    } catch (...) {
        auto error = errorFromException(std::current_exception());
        CorvaneLogger::tool().error("[Corvane] execute failed: name=" + call.name +
                                    " error=" + CorvaneLogger::safeErrorDescription(error));
        return {call, ToolResult::failure(error.description()), std::move(error)};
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

std::vector<ToolCallExecution> executeToolCalls(const std::vector<ToolCall>& calls,
                                                const AwaitingConfirmationCallback& onAwaitingConfirmation,
                                                const ToolRegistry& registry, AgentContext& context,
                                                std::chrono::nanoseconds timeout) {
    ObserverRegistration observer(context.confirmationGate(), onAwaitingConfirmation);
    std::vector<std::optional<ToolCallExecution>> slots(calls.size());
    {
        // Every call but the first gets a thread; the first runs on this one, which then waits for
        // the others (the threads join when they go out of scope, in this block).
        std::vector<std::jthread> others;
        others.reserve(calls.size());
        for (std::size_t i = 1; i < calls.size(); ++i) {
            others.emplace_back([&, i] { slots[i] = executeRecorded(calls[i], registry, context, timeout); });
        }
        if (!calls.empty()) slots[0] = executeRecorded(calls[0], registry, context, timeout);
    }
    std::vector<ToolCallExecution> executions;
    executions.reserve(slots.size());
    for (auto& slot : slots) executions.push_back(std::move(*slot));
    return executions;
}

}  // namespace corvane
