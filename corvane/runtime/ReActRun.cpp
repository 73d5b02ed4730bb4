#include "corvane/runtime/ReActRun.h"

#include <algorithm>
#include <limits>

#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/AgentMemory.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/ErrorException.h"
#include "corvane/runtime/LLMClient.h"
#include "corvane/runtime/ToolCallExecution.h"
#include "corvane/runtime/ToolRegistry.h"

namespace corvane {
namespace {

constexpr std::size_t kLoggedTextLength = 2000;
constexpr std::size_t kLoggedArgumentsLength = 1000;

const Logger& log() { return CorvaneLogger::loop(); }

void logDebug(std::string_view prefix, const std::string& text) {
    if (log().isEnabled(LogLevel::Debug))
        log().debug(std::string(prefix) + CorvaneLogger::truncate(text, kLoggedTextLength));
}

std::optional<std::string> nonEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Token counts come from servers; absurd ones saturate instead of overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

ReActRun::ReActRun(std::string task, std::shared_ptr<LLMClient> llmClient, std::shared_ptr<ToolRegistry> toolRegistry,
                   std::shared_ptr<AgentMemory> memory, AgentConfig config, std::shared_ptr<AgentContext> context,
                   StreamProducer<AgentStep> steps, const Clock& clock)
    : task_(std::move(task)),
      llmClient_(std::move(llmClient)),
      toolRegistry_(std::move(toolRegistry)),
      memory_(std::move(memory)),
      config_(std::move(config)),
      context_(std::move(context)),
      steps_(std::move(steps)),
      clock_(clock) {}

void ReActRun::execute() {
    try {
        auto result = runSteps();
        steps_.yield(AgentStep::completed(std::move(result)));
        steps_.finish();
    } catch (...) {
        auto error = errorFromException(std::current_exception());
        log().error("[Corvane] error: " + error.debugDescription());
        steps_.yield(AgentStep::failed(error));
        steps_.finish(std::move(error));
    }
}

AgentResult ReActRun::runSteps() {
    startTime_ = clock_.now();
    for (const auto& tool : toolRegistry_->allTools()) toolNames_.insert(tool->name());
    messageTime_ = clock_.now();
    memory_->add(LLMMessage::user(task_, messageTime_));
    toolSpecs_ = toolRegistry_->toolSpecs();
    if (config_.maxSteps <= 0) throwStepLimit();
    throwIfCancelled();

    while (true) {
        auto answer = request();
        if (!answer.calls.empty()) {
            runToolCalls(answer);
            if (stepIndex_ + 1 >= config_.maxSteps) throwStepLimit();
            ++stepIndex_;
            throwIfCancelled();
        } else if (auto result = finish(answer)) {
            return std::move(*result);
        }
    }
}

ReActRun::Answer ReActRun::request() {
    auto messages = config_.messageSanitizer->sanitize(memory_->messages());
    auto chunks = llmClient_->send(std::move(messages), toolSpecs_, config_.llmConfig, context_);
    const auto cancellation = context_->cancellationToken();
    Answer answer;
    while (true) {
        auto chunk = chunks.next(cancellation);  // wakes when the run is stopped
        if (!chunk && chunks.ended()) break;
        if (!chunk || context_->isCancelled()) throw ErrorException(AgentError::cancelled());
        handle(*chunk, answer);
    }
    if (auto error = chunks.error()) throw ErrorException(std::move(*error));
    return answer;
}

void ReActRun::handle(const LLMStreamChunk& chunk, Answer& answer) {
    using Chunk = LLMStreamChunk;
    if (const auto* thinking = chunk.as<Chunk::Thinking>()) {
        answer.thinking += thinking->text;
        steps_.yield(AgentStep::thinking(thinking->text));
    } else if (const auto* content = chunk.as<Chunk::Content>()) {
        answer.content += content->text;
        steps_.yield(AgentStep::content(content->text));
    } else if (const auto* calls = chunk.as<Chunk::ToolCalls>()) {
        answer.calls = calls->calls;
    } else if (const auto* name = chunk.as<Chunk::ToolCallName>()) {
        steps_.yield(AgentStep::toolCallName(name->index, name->name));
    } else if (const auto* delta = chunk.as<Chunk::ToolCallArgumentsDelta>()) {
        steps_.yield(AgentStep::toolCallStreaming(delta->text));
    } else if (const auto* usage = chunk.as<Chunk::Usage>()) {
        inputTotal_ = saturatingAdd(inputTotal_, usage->usage.inputTokens);
        outputTotal_ = saturatingAdd(outputTotal_, usage->usage.outputTokens);
    } else if (const auto* failure = chunk.as<Chunk::Failure>()) {
        auto text = CorvaneLogger::safeErrorDescription(failure->error);
        log().error("[Corvane] LLM error: " + text);
        throw ErrorException(AgentError::llmError(std::move(text), failure->error));
    } else if (chunk.is<Chunk::Done>() && !answer.thinking.empty()) {
        logDebug("[Corvane] thinking (full): ", answer.thinking);
    }
}

void ReActRun::runToolCalls(const Answer& answer) {
    memory_->add(LLMMessage::assistantWithToolCalls(answer.calls, nonEmpty(answer.content), nonEmpty(answer.thinking),
                                                    messageTime_));
    auto calls = prepare(answer.calls);
    writeResults(calls, runBatch(calls));
    if (!answer.content.empty()) {
        logDebug("[Corvane] thought (with tool calls): ", answer.content);
        record(AgentStepSnapshot::Kind::thought(answer.content));
    }
}

// Every call of the answer must be answered by a tool message, or vendors reject the conversation
// from then on; a call whose arguments do not parse is answered by the parse error, so the model
// can try again.
std::vector<ReActRun::PreparedCall> ReActRun::prepare(const std::vector<LLMToolCall>& calls) const {
    std::vector<PreparedCall> prepared;
    prepared.reserve(calls.size());
    for (const auto& call : calls) {
        try {
            prepared.push_back({ToolCall::parse(call), std::nullopt});
        } catch (const ErrorException& e) {
            prepared.push_back(
                {ToolCall{call.id(), call.function().name(), nlohmann::json::object(), call.function().arguments()},
                 ToolResult::failure(e.error().description())});
        }
    }
    return prepared;
}

std::vector<ToolResult> ReActRun::runBatch(const std::vector<PreparedCall>& calls) {
    std::vector<ToolCall> runnable;
    for (const auto& [call, parseFailure] : calls) {
        if (parseFailure) continue;
        auto arguments = call.arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        log().info("[Corvane] tool call: name=" + call.name +
                   " args=" + CorvaneLogger::privateText(log(), arguments, kLoggedArgumentsLength));
        steps_.yield(AgentStep::toolCalling(call.name, call.arguments));
        runnable.push_back(call);
    }
    auto onAwaitingConfirmation = [this](const std::string& toolName, const std::string& message) {
        log().info("[Corvane] awaiting confirmation: name=" + toolName);
        steps_.yield(AgentStep::awaitingConfirmation(toolName, message));
    };
    auto executions =
        executeToolCalls(runnable, onAwaitingConfirmation, *toolRegistry_, *context_, config_.toolTimeout());

    std::vector<ToolResult> results;
    results.reserve(calls.size());
    auto executed = executions.begin();
    for (const auto& prepared : calls)
        results.push_back(prepared.parseFailure ? *prepared.parseFailure : std::move((executed++)->result));
    return results;
}

void ReActRun::writeResults(const std::vector<PreparedCall>& calls, const std::vector<ToolResult>& results) {
    std::vector<std::string> hints;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i].call;
        const auto& result = results[i];
        log().info("[Corvane] tool result: name=" + call.name + " success=" + (result.isSuccess ? "true" : "false") +
                   " content=" + CorvaneLogger::privateText(log(), result.content, kLoggedTextLength));
        record(AgentStepSnapshot::Kind::toolCall(call.name, call.rawArguments));
        steps_.yield(AgentStep::observation(call.name, result));
        record(AgentStepSnapshot::Kind::observation(call.name, result.content, result.isSuccess));
        const auto tool = toolRegistry_->lookup(call.name);
        memory_->add(LLMMessage::toolResult(call.id, call.name, result.content, call.rawArguments,
                                            tool ? tool->readPath(call.arguments) : std::nullopt, messageTime_));
        auto hint = tool && !result.isSuccess ? tool->failureHint() : std::nullopt;
        if (hint && std::find(hints.begin(), hints.end(), *hint) == hints.end()) hints.push_back(std::move(*hint));
    }
    // After the last tool message: a user message between two results of one answer would part
    // the later results from their call.
    for (auto& hint : hints) memory_->add(LLMMessage::user(std::move(hint), clock_.now()));
}

std::optional<AgentResult> ReActRun::finish(const Answer& answer) {
    const auto& text = answer.content.empty() ? answer.thinking : answer.content;
    if (validationRetries_ < config_.maxValidationRetries) {
        auto decision = config_.finalAnswerValidator->validate(text, toolNames_, validationRetries_ + 1, *context_);
        if (const auto* retry = decision.as<ValidationDecision::Retry>()) {
            log().error("[Corvane] final answer validation rejected (retry " + std::to_string(validationRetries_ + 1) +
                        "/" + std::to_string(config_.maxValidationRetries) + ")");
            memory_->add(LLMMessage::user(retry->correction, clock_.now()));
            ++validationRetries_;
            throwIfCancelled();
            return std::nullopt;
        }
    }
    logDebug("[Corvane] answer: ", text);
    memory_->add(LLMMessage::assistant(text, messageTime_));
    record(AgentStepSnapshot::Kind::finalAnswer(text));
    std::optional<LLMTokenUsage> usage;
    if (inputTotal_ >= 1 || outputTotal_ >= 1) usage = LLMTokenUsage{inputTotal_, outputTotal_};
    return AgentResult{text, snapshots_, clock_.now().secondsSince(startTime_), context_->isCancelled(), usage};
}

void ReActRun::record(AgentStepSnapshot::Kind kind) {
    snapshots_.push_back(AgentStepSnapshot{stepIndex_, std::move(kind), clock_.now()});
}

void ReActRun::throwIfCancelled() const {
    if (!context_->isCancelled()) return;
    log().info("[Corvane] cancelled by context");
    throw ErrorException(AgentError::cancelled());
}

void ReActRun::throwStepLimit() const {
    log().error("[Corvane] maxStepsExceeded: " + std::to_string(config_.maxSteps));
    throw ErrorException(AgentError::maxStepsExceeded(config_.maxSteps));
}

}  // namespace corvane
