#pragma once

#include "corvane/clients/ChatCompletionsEventHandler.h"
#include "corvane/clients/LLMStreamingRequest.h"

namespace corvane {

// The reader of DeepSeek's chat-completions answer.
// - An "error" object inside the stream yields httpError with the error's HTTP status (its
//   "status" or "code"; 500 when it gives none) and "[<code>] <message>" as the error body does.
// - Tool-call fragments are merged plainly (ToolCallAccumulators::mergeChatDelta): every argument
//   fragment appended.
// - Only the first choice's "delta" is read.
class DeepSeekEventHandler final : public ChatCompletionsEventHandler {
public:
    explicit DeepSeekEventHandler(ChunkSink& sink) : ChatCompletionsEventHandler(sink) {}

    static LLMStreamingRequest::EventHandlerFactory factory();

private:
    void handleError(const nlohmann::json& error) override;
    void mergeToolCallDelta(const nlohmann::json& entry) override { calls_.mergeChatDelta(entry); }
};

}  // namespace corvane
