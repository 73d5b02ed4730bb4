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
// object is skipped (and logged). The answer has ended once a choice carried a "finish_reason" or
// the stream reported an error. The vendors differ in how they report errors, merge tool-call fragments and
// read the rest of a choice; a subclass supplies those, and may read payloads its own way.
class ChatCompletionsEventHandler : public SseEventHandler {
public:
    void handlePayload(std::string_view payload) override;
    std::vector<ToolCallAccumulator> toolCallAccumulators() const final { return calls_.inKeyOrder(); }
    bool answerEnded() const override { return ended_; }

protected:
    explicit ChatCompletionsEventHandler(ChunkSink& sink) : sink_(sink), calls_(sink) {}

    // Reports an "error" object found inside the stream.
    virtual void handleError(const nlohmann::json& error) = 0;
    // Merges one entry of a "tool_calls" list.
    virtual void mergeToolCallDelta(const nlohmann::json& entry) = 0;
    // Reads the first choice further, after its delta.
    virtual void handleChoice(const nlohmann::json& choice) {}

    // One parsed payload, as described above; with `readsReasoning` false "reasoning_content" is
    // not read.
    void handleChunk(const nlohmann::json& chunk, bool readsReasoning = true);
    // The non-empty "reasoning_content" as thinking (when read), then the non-empty "content" as
    // content.
    void yieldTexts(const nlohmann::json& holder, bool readsReasoning = true);
    // Every entry of the holder's "tool_calls" when that is a list of objects.
    void mergeToolCalls(const nlohmann::json& holder);

    ChunkSink& sink_;
    ToolCallAccumulators calls_;
    bool ended_ = false;
};

}  // namespace corvane
