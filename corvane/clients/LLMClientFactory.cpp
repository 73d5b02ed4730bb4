#include "corvane/clients/LLMClientFactory.h"

#include "corvane/clients/AnthropicClient.h"
#include "corvane/clients/ArkResponsesClient.h"
#include "corvane/clients/DeepSeekClient.h"
#include "corvane/clients/OpenAICompatibleClient.h"
#include "corvane/runtime/OtherError.h"
#include "corvane/runtime/Text.h"

namespace corvane {
namespace {

// Stands in for the maker's gateway client, which the library does not hold yet: every request
// ends at once with an error, so a configuration that names the gateway fails visibly instead of
// sending its key elsewhere. The application never selects the gateway.
class GatewayPendingClient final : public LLMVendorClient {
public:
    using LLMVendorClient::LLMVendorClient;

    Stream<LLMStreamChunk> send(std::vector<LLMMessage>, std::vector<LLMToolSpec>, LLMConfig,
                                std::shared_ptr<AgentContext>) override {
        return failedStream(OtherError{"the platform gateway client is not available", "LLMClientFactory"});
    }
};

}  // namespace

std::shared_ptr<LLMClient> LLMClientFactory::makeClient(const LLMProviderConfig& config) {
    switch (config.provider()) {
        case LLMProvider::anthropic: return std::make_shared<AnthropicClient>(config);
        case LLMProvider::ark:
            if (text::contains(config.baseURL(), "/responses")) return std::make_shared<ArkResponsesClient>(config);
            return makeOpenAICompatibleClient(config);
        case LLMProvider::deepseek: return std::make_shared<DeepSeekClient>(config);
        case LLMProvider::platform: return std::make_shared<GatewayPendingClient>(config);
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
