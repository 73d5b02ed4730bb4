#pragma once

#include <cstdint>

#include "corvane/clients/ChatCompletionsEventHandler.h"
#include "corvane/clients/LLMStreamingRequest.h"

namespace corvane {

// The reader of a chat-completions answer from any OpenAI-compatible endpoint.
// - An "error" object inside the stream yields httpError(400, its "message", else "LLM error").
// - Tool-call fragments: "index" is a whole number, another number cut to its whole part, else 0;
//   a non-empty "id" replaces the call's id; every argument fragment is appended, except that a
//   fragment that starts with the whole text received so far is taken as the whole text resent
//   (some endpoints stream cumulative arguments), and only its new part is yielded.
// - A choice's "message" is read too: its texts only when the choice has no "delta" at all, its
//   tool calls always.
class OpenAICompatibleEventHandler final : public ChatCompletionsEventHandler {
public:
    static constexpr int streamErrorStatus = 400;

    explicit OpenAICompatibleEventHandler(ChunkSink& sink) : ChatCompletionsEventHandler(sink) {}

    static LLMStreamingRequest::EventHandlerFactory factory();
    // The index of a tool-call entry, from its "index" value (may be null: missing).
    static std::int64_t toolCallIndex(const nlohmann::json* value);

private:
    void handleError(const nlohmann::json& error) override;
    void mergeToolCallDelta(const nlohmann::json& entry) override;
    void handleChoice(const nlohmann::json& choice) override;
    void mergeArguments(std::int64_t index, const std::string& fragment);
};

}  // namespace corvane
