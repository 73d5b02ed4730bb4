#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/clients/ChunkSink.h"
#include "corvane/clients/LLMStreamingRequest.h"
#include "corvane/clients/SseEventHandler.h"
#include "corvane/clients/ToolCallAccumulators.h"
#include "corvane/runtime/LLMToolCall.h"

namespace corvane {

// The reader of an Ark Responses stream. The checks run in this order; the first that applies
// ends the payload unless said otherwise:
// 0. an error: an "error" event, a "response.failed" event (the response's "error"), or an
//    "error" object: an error chunk with the error's HTTP status (500 when it gives none) and
//    "[<code>] <message>";
// 1. "response.completed": usage from the response, then its function_call output items as one
//    toolCalls chunk (logged);
// 2. "response.output_item.added" of a function_call item: the call at the event's output index
//    takes the item's call id (else its id) and name;
// 3. a function-call argument delta: appended and yielded; the call keeps the call id it has
//    and takes the event's item id only while it has none;
// 4. function-call arguments done: the arguments replaced by the event's, the name taken, the
//    id kept (else the item id, else a generated one);
// 5. reasoning deltas as thinking; 6. output text deltas as content;
// 7. an "events" list, each element read as 3, 4, then its content parts and its delta;
// 8. a chat-completions "choices" delta (content and tool calls), then on to 9;
// 9. any other type that mentions a function or a tool is logged as unhandled.
// The answer has ended with "response.completed", "response.incomplete" (cut at the token limit),
// an error, or a finish reason in the chat-completions form.
class ArkResponsesEventHandler final : public SseEventHandler {
public:
    // Reads into tool calls of its own and logs as the Ark client does.
    explicit ArkResponsesEventHandler(ChunkSink& sink)
        : sink_(sink), ownCalls_(std::in_place, sink), calls_(*ownCalls_), logged_(true) {}
    // Reads into `calls`, which belong to another reader of the same stream and outlive this one.
    // With `logged` false it writes no log line at all, and check 9 drops its event silently.
    ArkResponsesEventHandler(ChunkSink& sink, ToolCallAccumulators& calls, bool logged)
        : sink_(sink), calls_(calls), logged_(logged) {}

    static LLMStreamingRequest::EventHandlerFactory factory();
    // The tool calls among a completed response's output items: function_call items with a name,
    // each named by its call id (else its id, else a generated "call_" id).
    static std::vector<LLMToolCall> toolCallsFromOutput(const nlohmann::json& output);

    void handlePayload(std::string_view payload) override;
    // One payload already parsed as a JSON object.
    void handleEvent(const nlohmann::json& event);
    std::vector<ToolCallAccumulator> toolCallAccumulators() const override { return calls_.inKeyOrder(); }
    bool answerEnded() const override { return ended_; }

private:
    bool handleError(const nlohmann::json& event, const std::string& type);
    bool handleResponsesEvent(const nlohmann::json& event, const std::string& type);
    bool handleArgumentEvent(const nlohmann::json& event, const std::string& type);
    void handleCompleted(const nlohmann::json& response);
    void handleItemAdded(const nlohmann::json& event, const nlohmann::json& item);
    void handleArgumentsDelta(const nlohmann::json& event, const std::string& delta);
    void handleArgumentsDone(const nlohmann::json& event);
    void handleEventsElement(const nlohmann::json& element);
    void handleChatFallback(const nlohmann::json& delta);

    ChunkSink& sink_;
    std::optional<ToolCallAccumulators> ownCalls_;
    ToolCallAccumulators& calls_;
    const bool logged_;
    bool ended_ = false;
};

}  // namespace corvane
