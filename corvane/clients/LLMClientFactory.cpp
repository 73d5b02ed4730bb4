#include "corvane/clients/LLMClientFactory.h"

#include "corvane/base/Text.h"
#include "corvane/clients/AnthropicClient.h"
#include "corvane/clients/ArkResponsesClient.h"
#include "corvane/clients/DeepSeekClient.h"
#include "corvane/clients/OpenAICompatibleClient.h"
#include "corvane/clients/PlatformProxyClient.h"

namespace corvane {

std::shared_ptr<LLMClient> LLMClientFactory::makeClient(const LLMProviderConfig& config) {
    switch (config.provider()) {
        case LLMProvider::anthropic: return std::make_shared<AnthropicClient>(config);
        case LLMProvider::ark:
            if (text::contains(config.baseURL(), "/responses")) return std::make_shared<ArkResponsesClient>(config);
            return makeOpenAICompatibleClient(config);
        case LLMProvider::deepseek: return std::make_shared<DeepSeekClient>(config);
        case LLMProvider::platform: return std::make_shared<PlatformProxyClient>(config);
        case LLMProvider::openAI:
        case LLMProvider::vettra:
        case LLMProvider::custom: return makeOpenAICompatibleClient(config);
    }
    return makeOpenAICompatibleClient(config);
}

std::shared_ptr<LLMClient> LLMClientFactory::makeOpenAICompatibleClient(const LLMProviderConfig& config) {
    return std::make_shared<OpenAICompatibleClient>(config);
}

}  // namespace corvane
