#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/clients/ChunkSink.h"
#include "corvane/clients/SseEventHandler.h"
#include "corvane/clients/ToolCallAccumulators.h"
#include "corvane/runtime/Error.h"

namespace corvane {

// Reads a chat-completions event stream, one JSON payload at a time: an "error" object ends the
// reading of its payload with an error chunk; otherwise "usage" gives a usage chunk, and the first
// of the "choices" gives, from its "delta", "reasoning_content" as thinking, "content" as content
// and its "tool_calls" merged into the accumulators, in that order. A payload that is not a JSON
// object is skipped. The vendors differ in how they report errors, merge tool-call fragments and
// read the rest of a choice; a subclass supplies those.
class ChatCompletionsEventHandler : public SseEventHandler {
public:
    void handlePayload(std::string_view payload) final;
    std::vector<ToolCallAccumulator> toolCallAccumulators() const final { return calls_.inKeyOrder(); }

protected:
    explicit ChatCompletionsEventHandler(ChunkSink& sink) : sink_(sink), calls_(sink) {}

    // Reports an "error" object found inside the stream.
    virtual void handleError(const nlohmann::json& error) = 0;
    // Merges one entry of a "tool_calls" list.
    virtual void mergeToolCallDelta(const nlohmann::json& entry) = 0;
    // Reads the first choice further, after its delta.
    virtual void handleChoice(const nlohmann::json& choice) {}

    // The non-empty "reasoning_content" as thinking, then the non-empty "content" as content.
    void yieldTexts(const nlohmann::json& holder);
    // Every entry of the holder's "tool_calls" when that is a list of objects.
    void mergeToolCalls(const nlohmann::json& holder);

    ChunkSink& sink_;
    ToolCallAccumulators calls_;
};

}  // namespace corvane
