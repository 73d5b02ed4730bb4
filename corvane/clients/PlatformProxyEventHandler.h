#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "corvane/clients/ArkResponsesEventHandler.h"
#include "corvane/clients/ChatCompletionsEventHandler.h"
#include "corvane/clients/LLMStreamingRequest.h"

namespace corvane {

// The reader of the maker's gateway, which answers in the dialect of the vendor behind it. The
// configured provider identifier, lower-cased and otherwise compared exactly, chooses the dialect
// for the whole stream:
//   empty                          detected anew for each payload (detectDialect)
//   "ark", "doubao", "volcengine"  Responses events
//   "deepseek"                     chat completions with "reasoning_content"
//   anything else                  chat completions
// Every dialect reads into one map of tool calls: chat chunks by their entries' "index", Responses
// events by their "output_index". Nothing is logged.
// - Chat completions: "usage" (prompt/completion tokens, else input/output tokens), then the first
//   choice's "delta": "content", and its "tool_calls" merged plainly (any text "id" replaces the
//   id, every argument fragment appended). The reasoning dialect reads "reasoning_content" as
//   thinking before the content.
// - Responses: the Ark client's table of events (ArkResponsesEventHandler) without its log lines.
// - An error the gateway reports inside the stream takes the error path in every dialect: an
//   "error" object in a chat chunk, and the error events of the Responses table, yield an error
//   chunk with httpError(the error's status or code, else 500, "[<code>] <message>").
class PlatformProxyEventHandler final : public ChatCompletionsEventHandler {
public:
    enum class Dialect { detected, chatCompletions, reasoningChatCompletions, responses };

    PlatformProxyEventHandler(ChunkSink& sink, Dialect dialect)
        : ChatCompletionsEventHandler(sink), dialect_(dialect), responses_(sink, calls_, false) {}

    // A reader for each attempt of a request whose provider identifier is `providerId`.
    static LLMStreamingRequest::EventHandlerFactory factory(const std::string& providerId);
    static Dialect dialectFor(std::string_view providerId);
    // The dialect of one payload when the provider is not named: a chunk with "choices" (whatever
    // its value) is chat completions; one whose "type" starts with "response.", or is "error", is
    // a Responses event; any other object is read as chat completions with reasoning.
    static Dialect detectDialect(const nlohmann::json& payload);

    void handlePayload(std::string_view payload) override;
    bool answerEnded() const override { return ChatCompletionsEventHandler::answerEnded() || responses_.answerEnded(); }

private:
    void handleError(const nlohmann::json& error) override;
    void mergeToolCallDelta(const nlohmann::json& entry) override { calls_.mergeChatDelta(entry); }

    const Dialect dialect_;
    ArkResponsesEventHandler responses_;
};

}  // namespace corvane
