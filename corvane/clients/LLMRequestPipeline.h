#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/clients/LLMStreamingRequest.h"
#include "corvane/clients/Sleeper.h"
#include "corvane/clients/ToolCallAccumulator.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/ErrorStream.h"
#include "corvane/runtime/LLMConfig.h"
#include "corvane/runtime/LLMProviderConfig.h"
#include "corvane/runtime/LLMStreamChunk.h"

namespace corvane {

// The request path that every vendor client shares: a detached task per request, the retry
// wrapper around each attempt, the handling of the status and of error bodies, the reading of the
// event stream, the assembly of tool calls at the end, and the error exit.
//
// A request ends in exactly one of these ways:
// - normally: [toolCalls], done, then the stream ends;
// - with invalidURL, before anything is sent, without an error chunk;
// - with a failing HTTP status that is not retried, as httpError, without an error chunk;
// - through the error exit: "stream error: <description>" logged, an error chunk, and the stream
//   ending with the same error (retries used up, a transport failure, a reply that is not HTTP or
//   holds an event nested deeper than bounded_json::kMaximumDepth,
//   a cancelled run, or a failure after the attempt had already yielded chunks).
class LLMRequestPipeline {
public:
    // "Content-Type: application/json", "Accept: text/event-stream" and the streaming marker, in
    // that order; the clients put their authentication headers before them (the gateway after).
    static std::vector<std::pair<std::string, std::string>> commonHeaders();

    // The request's model when it names one (even an empty one), else the provider's default
    // model, else the client's own default (nothing for a client that has none).
    static std::optional<std::string> chooseModel(const LLMConfig& config, const LLMProviderConfig& provider,
                                                  std::optional<std::string> clientDefault);

    // The message of a failing answer for clients that take the body as it is: the bytes as text,
    // or "HTTP <status>" when they are not valid UTF-8 (a cut inside a character among them).
    static std::string plainErrorMessage(std::string_view body, int status);

    // Creates the request's stream, runs `perform` with its producer on a detached thread named
    // `taskName`, and returns the stream at once. The request goes on when the consumer drops the
    // stream; only the run's cancellation stops it. The stream holds a bounded backlog: the request
    // reads on as the consumer takes chunks, and at once when `context` (may be null) is cancelled.
    static Stream<LLMStreamChunk> start(std::string taskName, const std::shared_ptr<AgentContext>& context,
                                        std::function<void(const StreamProducer<LLMStreamChunk>&)> perform);

    // Sends `request` under `retryConfig` (nothing: one attempt) and feeds the stream until it has
    // ended. Blocks; called inside the task that start() runs. `context` (may be null) cancels.
    static void perform(const LLMStreamingRequest& request, const std::optional<LLMRetryConfig>& retryConfig,
                        const std::shared_ptr<AgentContext>& context, const Sleeper& sleeper,
                        const StreamProducer<LLMStreamChunk>& producer);

    // "call_" followed by 8 hexadecimal digits of a new random UUID: the id of a tool call that
    // the vendor did not name.
    static std::string newToolCallId();

    // The finishing step after the event stream ended normally: every accumulator with a name
    // becomes a tool call ("call_" and 8 hex digits when it has no id), logged and yielded as one
    // toolCalls chunk when there is any, then done and the stream's normal end.
    static void finishStream(const std::vector<ToolCallAccumulator>& accumulators,
                             const StreamProducer<LLMStreamChunk>& producer, bool logged = true);

    // The error exit: the log line (when logged), an error chunk, and the stream ending with it.
    static void failStream(const Error& error, const StreamProducer<LLMStreamChunk>& producer, bool logged = true);
};

}  // namespace corvane
