#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/clients/ChunkSink.h"
#include "corvane/clients/LLMStreamingRequest.h"
#include "corvane/clients/SseEventHandler.h"
#include "corvane/runtime/LLMTokenUsage.h"

namespace corvane {

// The reader of an Anthropic messages stream, by each event's "type":
// - "message_start" (the message's "usage") and "message_delta" (its own "usage"): the vendor
//   sends cumulative counts, input tokens at the start and output tokens at the end, so each
//   yields a usage chunk with the increase over what was yielded before, when there is one;
// - "content_block_start" of a "tool_use" block starts a tool call (its name yields toolCallName
//   with the number of calls before it; its "input" object is the argument text until the first
//   non-empty "input_json_delta" replaces it);
// - "content_block_delta": "text_delta" texts as content; "input_json_delta" texts appended to
//   the call that started last, and yielded as argument deltas;
// - "error": an error chunk with the HTTP status the vendor gives its error type and
//   "[<type>] <message>".
// The answer has ended with "message_stop" or an error event.
// Every other event (thinking blocks among them) is skipped; the event's "index" is not read.
class AnthropicEventHandler final : public SseEventHandler {
public:
    explicit AnthropicEventHandler(ChunkSink& sink) : sink_(sink) {}

    static LLMStreamingRequest::EventHandlerFactory factory();
    // The status the vendor answers with for an error type ("overloaded_error": 529, ...); 500 for
    // a type it does not list.
    static int statusOfErrorType(std::string_view type);

    void handlePayload(std::string_view payload) override;
    std::vector<ToolCallAccumulator> toolCallAccumulators() const override;
    bool answerEnded() const override { return ended_; }

private:
    struct ToolUse {
        ToolCallAccumulator accumulator;
        bool receivedInputJson = false;  // a non-empty fragment arrived; the start's input is gone
    };

    void handleContentBlockStart(const nlohmann::json& event);
    void handleContentBlockDelta(const nlohmann::json& event);
    void addInputJson(const std::string& fragment);
    void reportUsage(const nlohmann::json& usage);
    void reportError(const nlohmann::json& error);

    ChunkSink& sink_;
    std::vector<ToolUse> toolUses_;
    LLMTokenUsage reported_;  // the counts yielded so far
    bool ended_ = false;
};

}  // namespace corvane
