#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/clients/LLMVendorClient.h"

namespace corvane {

// The client of Volcano Engine Ark's Responses API: the configured base URL (the one containing
// "/responses") is used unchanged, "Authorization: Bearer <key>" authenticates, and a model must
// be named (the request's or the configuration's): without one the stream ends at once with
// httpError(0, "Ark 需指定 model"). Thinking settings are not sent. The answer is read by
// ArkResponsesEventHandler; a failing answer's message is "[<code>] <message>" from its error object.
class ArkResponsesClient final : public LLMVendorClient {
public:
    static constexpr const char* missingModelMessage = "Ark 需指定 model";
    static constexpr std::size_t errorBodyLimit = 4096;

    using LLMVendorClient::LLMVendorClient;

    Stream<LLMStreamChunk> send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools, LLMConfig llmConfig,
                                std::shared_ptr<AgentContext> context) override;

    // model, input (the Responses input items), stream, temperature, max_output_tokens and top_p
    // when set, and the tools with "tool_choice": "auto" when there are any.
    static nlohmann::json makeRequestBody(const std::vector<LLMMessage>& messages,
                                          const std::vector<LLMToolSpec>& tools, const std::string& model,
                                          const LLMConfig& llmConfig, const Clock& clock);
    // {"type": "function", "name", "description", "parameters", "strict": true}.
    static nlohmann::json makeToolDefinition(const LLMToolSpec& tool);
};

}  // namespace corvane
