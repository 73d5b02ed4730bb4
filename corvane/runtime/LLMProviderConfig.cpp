#include "corvane/runtime/LLMProviderConfig.h"

#include <utility>

namespace corvane {

LLMProviderConfig::LLMProviderConfig(LLMProvider provider, std::string apiKey, std::optional<std::string> baseURL,
                                     std::optional<std::string> defaultModel,
                                     std::optional<std::string> platformProviderId,
                                     std::optional<std::string> platformModelId,
                                     std::optional<LLMRetryConfig> retryConfig,
                                     std::optional<std::string> gatewayBearerToken)
    : provider_(provider),
      apiKey_(std::move(apiKey)),
      baseURL_(baseURL ? std::move(*baseURL) : defaultBaseURL(provider)),
      defaultModel_(defaultModel ? std::move(defaultModel) : LLMProviderConfig::defaultModel(provider)),
      platformProviderId_(std::move(platformProviderId)),
      platformModelId_(std::move(platformModelId)),
      retryConfig_(std::move(retryConfig)),
      gatewayBearerToken_(std::move(gatewayBearerToken)) {}

std::string LLMProviderConfig::defaultBaseURL(LLMProvider provider) {
    switch (provider) {
        case LLMProvider::openAI:
        case LLMProvider::custom: return "https://api.openai.com/v1/chat/completions";
        case LLMProvider::anthropic: return "https://api.anthropic.com/v1/messages";
        case LLMProvider::vettra: return "https://api.vettra.ai/v1/chat/completions";
        case LLMProvider::ark: return "https://ark.cn-beijing.volces.com/api/v3/chat/completions";
        case LLMProvider::deepseek: return "https://api.deepseek.com/chat/completions";
        case LLMProvider::platform: return "";
    }
    return "";
}

std::optional<std::string> LLMProviderConfig::defaultModel(LLMProvider provider) {
    switch (provider) {
        case LLMProvider::openAI: return "gpt-4o";
        case LLMProvider::anthropic: return "claude-3-5-sonnet-20241022";
        case LLMProvider::deepseek: return "deepseek-v4-flash";
        default: return std::nullopt;
    }
}

bool LLMProviderConfig::isEquivalent(const std::optional<LLMProviderConfig>& other) const {
    if (!other) return false;
    return provider_ == other->provider_ && apiKey_ == other->apiKey_ && baseURL_ == other->baseURL_ &&
           defaultModel_ == other->defaultModel_ && platformProviderId_ == other->platformProviderId_ &&
           platformModelId_ == other->platformModelId_ && gatewayBearerToken_ == other->gatewayBearerToken_;
}

}  // namespace corvane
