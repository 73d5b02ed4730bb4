#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/clients/LLMVendorClient.h"

namespace corvane {

// The client of the Anthropic messages API. The key goes in "x-api-key" with the API version in
// "anthropic-version"; the endpoint is the base URL when it ends in "/v1/messages", else the base
// URL without its outer slashes followed by "/v1/messages"; the model defaults to
// "claude-3-5-sonnet-20241022". No thinking settings are sent. The answer is read by
// AnthropicEventHandler; a failing answer's message is "[<type>] <message>" from its error object.
class AnthropicClient final : public LLMVendorClient {
public:
    static constexpr const char* defaultModel = "claude-3-5-sonnet-20241022";
    // The API version the requests and the events read here follow.
    static constexpr const char* apiVersion = "2023-06-01";
    static constexpr std::int64_t defaultMaxTokens = 4096;
    static constexpr std::size_t errorBodyLimit = 4096;

    using LLMVendorClient::LLMVendorClient;

    Stream<LLMStreamChunk> send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools, LLMConfig llmConfig,
                                std::shared_ptr<AgentContext> context) override;

    static std::string endpointURL(const std::string& baseURL);
    // model, max_tokens (4096 unless set), messages, stream, temperature, then "system" when not
    // empty, top_p when set, and the tools with "tool_choice": {"type": "auto"} when there are any.
    static nlohmann::json makeRequestBody(const std::vector<LLMMessage>& messages,
                                          const std::vector<LLMToolSpec>& tools, const std::string& model,
                                          const LLMConfig& llmConfig, const Clock& clock);
    // {"name", "description", "input_schema"}.
    static nlohmann::json makeToolDefinition(const LLMToolSpec& tool);
};

}  // namespace corvane
