#pragma once

#include <memory>

#include "corvane/runtime/LLMClient.h"
#include "corvane/runtime/LLMProviderConfig.h"

namespace corvane {

// Turns a provider configuration into the client that speaks that vendor's API. The only place
// that names the client classes.
struct LLMClientFactory {
    // A new client with its own copy of `config`, owned by the caller and sharing nothing with
    // other clients. Never fails and checks neither key nor URL (a bad URL shows at the first
    // request as invalidURL):
    //   anthropic                               AnthropicClient
    //   ark whose base URL contains "/responses" ArkResponsesClient (case-sensitive test)
    //   ark otherwise, openAI, vettra, custom   OpenAICompatibleClient
    //   deepseek                                DeepSeekClient
    //   platform                                the gateway's client (its requests fail until
    //                                           that client is part of the library)
    static std::shared_ptr<LLMClient> makeClient(const LLMProviderConfig& config);
    // An OpenAICompatibleClient with a copy of `config`, whatever its provider.
    static std::shared_ptr<LLMClient> makeOpenAICompatibleClient(const LLMProviderConfig& config);
};

}  // namespace corvane
