#pragma once

#include <optional>
#include <string>

#include "corvane/runtime/LLMProvider.h"
#include "corvane/runtime/LLMRetryConfig.h"

namespace corvane {

// Which vendor a client calls and how: endpoint, key, default model, retry policy and the extra
// identifiers of the maker's gateway. A plain read-only value; every client keeps its own copy.
class LLMProviderConfig {
public:
    // An absent baseURL or defaultModel becomes the provider's default; an empty text is kept as
    // it is. Every other field is stored unchanged.
    LLMProviderConfig(LLMProvider provider, std::string apiKey, std::optional<std::string> baseURL = std::nullopt,
                      std::optional<std::string> defaultModel = std::nullopt,
                      std::optional<std::string> platformProviderId = std::nullopt,
                      std::optional<std::string> platformModelId = std::nullopt,
                      std::optional<LLMRetryConfig> retryConfig = std::nullopt,
                      std::optional<std::string> gatewayBearerToken = std::nullopt);

    // The vendor's official endpoint for the provider; the empty text for `platform`, whose
    // address always comes from the caller.
    static std::string defaultBaseURL(LLMProvider provider);
    // The model a provider uses when nothing else names one; nothing for most providers.
    static std::optional<std::string> defaultModel(LLMProvider provider);

    LLMProvider provider() const { return provider_; }
    const std::string& apiKey() const { return apiKey_; }
    const std::string& baseURL() const { return baseURL_; }
    const std::optional<std::string>& defaultModel() const { return defaultModel_; }
    // Gateway only: the upstream provider the gateway calls (it also picks the answer dialect).
    const std::optional<std::string>& platformProviderId() const { return platformProviderId_; }
    // Gateway only: the upstream model identifier.
    const std::optional<std::string>& platformModelId() const { return platformModelId_; }
    // Nothing means one attempt per request.
    const std::optional<LLMRetryConfig>& retryConfig() const { return retryConfig_; }
    // Gateway only: the token of the gateway's own authorisation.
    const std::optional<std::string>& gatewayBearerToken() const { return gatewayBearerToken_; }

    // Whether a client built from `other` would talk to the same place in the same way: every
    // field but the retry policy is equal. Never equivalent to nothing.
    bool isEquivalent(const std::optional<LLMProviderConfig>& other) const;

private:
    LLMProvider provider_;
    std::string apiKey_;
    std::string baseURL_;
    std::optional<std::string> defaultModel_;
    std::optional<std::string> platformProviderId_;
    std::optional<std::string> platformModelId_;
    std::optional<LLMRetryConfig> retryConfig_;
    std::optional<std::string> gatewayBearerToken_;
};

}  // namespace corvane
