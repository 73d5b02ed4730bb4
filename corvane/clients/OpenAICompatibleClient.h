#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/clients/LLMVendorClient.h"

namespace corvane {

// The client of any endpoint that speaks streamed chat completions (OpenAI, Qwen, Zhipu, Ark's
// chat URL, custom endpoints). The configured base URL is the full chat-completions URL, used
// exactly as given; "Authorization: Bearer <key>" authenticates; the model defaults to "gpt-4o".
// What goes into a request beyond the plain fields is the vendor profile's
// (OpenAICompatibleProfileResolver); the answer is read by OpenAICompatibleEventHandler.
class OpenAICompatibleClient final : public LLMVendorClient {
public:
    static constexpr const char* defaultModel = "gpt-4o";
    static constexpr std::size_t errorBodyLimit = 2048;

    using LLMVendorClient::LLMVendorClient;

    Stream<LLMStreamChunk> send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools, LLMConfig llmConfig,
                                std::shared_ptr<AgentContext> context) override;

    // model, messages (as the profile encodes them), stream, temperature, the profile's keys, then
    // max_tokens and top_p when set and the tools when there are any; never "tool_choice". The
    // profile follows from `provider` (its provider and base URL), the model, the tools and the
    // settings. Logs the tool-chain problems it finds and the profile it used.
    static nlohmann::json makeRequestBody(const LLMProviderConfig& provider, const std::vector<LLMMessage>& messages,
                                          const std::vector<LLMToolSpec>& tools, const std::string& model,
                                          const LLMConfig& llmConfig, const Clock& clock);
    // {"type": "function", "function": {"name", "description", "parameters"}}.
    static nlohmann::json makeToolDefinition(const LLMToolSpec& tool);
};

}  // namespace corvane
