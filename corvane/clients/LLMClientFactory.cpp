#include "corvane/clients/LLMClientFactory.h"

#include "corvane/base/Clock.h"
#include "corvane/base/Text.h"
#include "corvane/clients/AnthropicClient.h"
#include "corvane/clients/ArkResponsesClient.h"
#include "corvane/clients/DeepSeekClient.h"
#include "corvane/clients/OpenAICompatibleClient.h"
#include "corvane/clients/PlatformProxyClient.h"
#include "corvane/clients/Sleeper.h"

namespace corvane {
namespace {

// The one place where a client gets the real waits between retries and the wall clock.
template <class Client>
std::shared_ptr<LLMClient> make(const LLMProviderConfig& config) {
    return std::make_shared<Client>(config, Sleeper::system(), SystemClock::shared());
}

}  // namespace

std::shared_ptr<LLMClient> LLMClientFactory::makeClient(const LLMProviderConfig& config) {
    switch (config.provider()) {
        case LLMProvider::anthropic: return make<AnthropicClient>(config);
        case LLMProvider::ark:
            if (text::contains(config.baseURL(), "/responses")) return make<ArkResponsesClient>(config);
            return makeOpenAICompatibleClient(config);
        case LLMProvider::deepseek: return make<DeepSeekClient>(config);
        case LLMProvider::platform: return make<PlatformProxyClient>(config);
        case LLMProvider::openAI:
        case LLMProvider::vettra:
        case LLMProvider::custom: return makeOpenAICompatibleClient(config);
    }
    return makeOpenAICompatibleClient(config);
}

std::shared_ptr<LLMClient> LLMClientFactory::makeOpenAICompatibleClient(const LLMProviderConfig& config) {
    return make<OpenAICompatibleClient>(config);
}

}  // namespace corvane
