#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/clients/LLMVendorClient.h"

namespace corvane {

// The client of DeepSeek's chat completions, on the vendor's beta path (where tools may be
// strict). "Authorization: Bearer <key>" authenticates; the model defaults to
// "deepseek-v4-flash". The answer is read by DeepSeekEventHandler; a failing answer's message
// is "[<code>] <message>" from its JSON error object.
class DeepSeekClient final : public LLMVendorClient {
public:
    static constexpr const char* defaultModel = "deepseek-v4-flash";
    static constexpr const char* apiHost = "api.deepseek.com";
    static constexpr std::int64_t defaultMaxTokens = 32000;
    static constexpr std::size_t errorBodyLimit = 4096;

    using LLMVendorClient::LLMVendorClient;

    Stream<LLMStreamChunk> send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools, LLMConfig llmConfig,
                                std::shared_ptr<AgentContext> context) override;

    // A base URL on the vendor's host moved onto its beta path ("beta/" after the host, once),
    // then "/v1/chat/completions" appended unless it already ends in "/chat/completions".
    static std::string betaEndpointURL(const std::string& baseURL);
    // Whether the request runs in thinking mode: always for a "reasoner" model, otherwise unless
    // thinking was switched off.
    static bool thinksWith(const std::string& model, const LLMConfig& llmConfig);
    // "thinking" ({"type": "enabled"} or {"type": "disabled"}; none for a reasoner model) and
    // "reasoning_effort" ("max" when asked for, else "high"; none when thinking is off).
    static nlohmann::json thinkingOptions(const std::string& model, const LLMConfig& llmConfig);
    // model, messages, stream, max_tokens (32000 unless set), temperature, top_p when set, the
    // thinking options and the strict tools when there are any.
    static nlohmann::json makeRequestBody(const std::vector<LLMMessage>& messages,
                                          const std::vector<LLMToolSpec>& tools, const std::string& model,
                                          const LLMConfig& llmConfig, const Clock& clock);
    // {"type": "function", "function": {"name", "description", "strict": true, "parameters"}} with
    // the parameters rewritten by DeepSeekStrictSchema.
    static nlohmann::json makeToolDefinition(const LLMToolSpec& tool);
};

}  // namespace corvane
