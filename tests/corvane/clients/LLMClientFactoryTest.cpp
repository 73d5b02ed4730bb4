/*
 * Checks that LLMClientFactory maps each provider config to the expected concrete client class,
 * and that each client keeps a config equivalent to the one it was given, including its retry
 * settings. kindOf names a client by the first dynamic_cast that succeeds. Two further tests check
 * that each call builds a distinct client holding its own copy of the config, and that
 * makeOpenAICompatibleClient always yields the chat-completions client.
 */
#include "corvane/clients/LLMClientFactory.h"

#include <gtest/gtest.h>

#include "corvane/clients/AnthropicClient.h"
#include "corvane/clients/ArkResponsesClient.h"
#include "corvane/clients/DeepSeekClient.h"
#include "corvane/clients/OpenAICompatibleClient.h"
#include "corvane/clients/PlatformProxyClient.h"

using namespace corvane;

namespace {

// The casts run in this fixed order, and the first one that succeeds gives the name; "unknown"
// means none matched.
std::string kindOf(const std::shared_ptr<LLMClient>& client) {
    if (dynamic_cast<const AnthropicClient*>(client.get())) return "anthropic";
    if (dynamic_cast<const ArkResponsesClient*>(client.get())) return "ark responses";
    if (dynamic_cast<const DeepSeekClient*>(client.get())) return "deepseek";
    if (dynamic_cast<const OpenAICompatibleClient*>(client.get())) return "chat completions";
    if (dynamic_cast<const PlatformProxyClient*>(client.get())) return "gateway";
    return "unknown";
}

}  // namespace

TEST(LLMClientFactoryTest, EachProviderGetsTheClientOfItsAPI) {
    struct Case {
        LLMProvider provider;
        std::optional<std::string> baseURL;
        std::string kind;
    };
    // For ark, only a base URL containing lowercase "responses", on any host, picks the Responses
    // client. Uppercase "RESPONSES" or no URL falls back to chat completions. A custom provider
    // with a non-URL base still gets a chat client.
    const Case cases[] = {
        {LLMProvider::anthropic, std::nullopt, "anthropic"},
        {LLMProvider::ark, "https://ark.cn-beijing.volces.com/api/v3/responses", "ark responses"},
        {LLMProvider::ark, "https://relay.example/responses/v3", "ark responses"},
        {LLMProvider::ark, "https://ark.cn-beijing.volces.com/api/v3/RESPONSES", "chat completions"},
        {LLMProvider::ark, std::nullopt, "chat completions"},
        {LLMProvider::deepseek, std::nullopt, "deepseek"},
        {LLMProvider::openAI, std::nullopt, "chat completions"},
        {LLMProvider::vettra, std::nullopt, "chat completions"},
        {LLMProvider::custom, "not even a URL", "chat completions"},
        {LLMProvider::platform, "https://gateway.example/", "gateway"},
    };
    for (const auto& c : cases) {
        const LLMProviderConfig config(c.provider, "key", c.baseURL, "model", std::nullopt, std::nullopt,
                                       LLMRetryConfig::defaultConfig());
        const auto client = LLMClientFactory::makeClient(config);
        EXPECT_EQ(kindOf(client), c.kind) << llmProviderText(c.provider) << " " << c.baseURL.value_or("");
        // This assumes every factory product is an LLMVendorClient; a throwing reference cast
        // would fail the test.
        const auto& kept = dynamic_cast<const LLMVendorClient&>(*client).config();
        EXPECT_TRUE(kept.isEquivalent(config));
        EXPECT_EQ(kept.retryConfig(), config.retryConfig());
    }
}

TEST(LLMClientFactoryTest, EveryCallMakesANewClientWithItsOwnCopy) {
    auto config = std::make_unique<LLMProviderConfig>(LLMProvider::deepseek, "key");
    const auto first = LLMClientFactory::makeClient(*config);
    const auto second = LLMClientFactory::makeClient(*config);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // The config is destroyed before the key is read back, so the client must hold its own copy
    // rather than a reference.
    config.reset();
    EXPECT_EQ(dynamic_cast<const LLMVendorClient&>(*first).config().apiKey(), "key");
}

TEST(LLMClientFactoryTest, TheChatCompletionsClientForAnyProvider) {
    for (const auto provider : {LLMProvider::anthropic, LLMProvider::deepseek, LLMProvider::ark, LLMProvider::platform})
        EXPECT_EQ(kindOf(LLMClientFactory::makeOpenAICompatibleClient(LLMProviderConfig(provider, "k"))),
                  "chat completions");
}
