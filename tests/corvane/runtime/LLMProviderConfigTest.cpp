/*
 * Checks LLMProvider text conversion, the defaults LLMProviderConfig fills in for each provider,
 * its equivalence test, and LLMRetryConfig clamping and retry decisions. Provider texts are exact
 * lowercase strings, both in the free functions and in the nlohmann JSON conversion, with no case
 * folding or trimming. Only arguments left out take defaults, so an explicitly empty base URL or
 * model stays empty. isEquivalent compares every field except the retry policy, and isRetryable
 * weighs an optional HTTP status together with the error kind to decide whether a request is sent
 * again.
 */
#include "corvane/runtime/LLMProviderConfig.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unordered_set>

#include "corvane/runtime/Error.h"

using namespace corvane;

TEST(LLMProviderConfigTest, ProviderTextsRoundTripAndNothingElseIsAccepted) {
    // There is one case per enumerator; the unordered_set needs std::hash<LLMProvider>, and its
    // final size confirms that the seven entries are distinct values.
    const std::pair<LLMProvider, const char*> cases[] = {
        {LLMProvider::openAI, "openai"},     {LLMProvider::anthropic, "anthropic"}, {LLMProvider::vettra, "vettra"},
        {LLMProvider::ark, "ark"},           {LLMProvider::deepseek, "deepseek"},   {LLMProvider::custom, "custom"},
        {LLMProvider::platform, "platform"},
    };
    std::unordered_set<LLMProvider> seen;
    for (const auto& [provider, text] : cases) {
        EXPECT_EQ(llmProviderText(provider), text);
        EXPECT_EQ(llmProviderFromText(text), provider);
        EXPECT_EQ(nlohmann::json(provider), text);
        EXPECT_EQ(nlohmann::json(text).get<LLMProvider>(), provider);
        seen.insert(provider);
    }
    EXPECT_EQ(seen.size(), 7u);
    // The rejected texts cover wrong case, a leading space, an empty string and an unknown name;
    // the free function returns empty, while the JSON conversion throws.
    for (const char* text : {"OpenAI", "openAI", "", " ark", "gateway"}) {
        EXPECT_FALSE(llmProviderFromText(text)) << text;
        EXPECT_THROW(nlohmann::json(text).get<LLMProvider>(), nlohmann::json::exception) << text;
    }
    // A number is not accepted as a provider in JSON; only the text form decodes.
    EXPECT_THROW(nlohmann::json(3).get<LLMProvider>(), nlohmann::json::exception);
}

TEST(LLMProviderConfigTest, OnlyAbsentFieldsTakeTheProviderDefaults) {
    struct Case {
        LLMProvider provider;
        const char* path;  // the endpoint's path, or nothing expected at all
        std::optional<std::string> model;
    };
    const Case cases[] = {
        {LLMProvider::openAI, "/v1/chat/completions", "gpt-4o"},
        {LLMProvider::custom, "/v1/chat/completions", std::nullopt},
        {LLMProvider::anthropic, "/v1/messages", "claude-3-5-sonnet-20241022"},
        {LLMProvider::vettra, "/v1/chat/completions", std::nullopt},
        {LLMProvider::ark, "/api/v3/chat/completions", std::nullopt},
        {LLMProvider::deepseek, "api.deepseek.com/chat/completions", "deepseek-v4-flash"},
    };
    for (const auto& c : cases) {
        // Only the provider and key are given, so the base URL and model come from that provider's
        // defaults; a nullopt model in the table means the provider has no default model.
        LLMProviderConfig config(c.provider, "key");
        EXPECT_TRUE(config.baseURL().starts_with("https://")) << config.baseURL();
        EXPECT_TRUE(config.baseURL().ends_with(c.path)) << config.baseURL();
        EXPECT_EQ(config.defaultModel(), c.model) << llmProviderText(c.provider);
    }
    // A custom endpoint without an address points at the same place as OpenAI.
    EXPECT_EQ(LLMProviderConfig(LLMProvider::custom, "k").baseURL(),
              LLMProviderConfig(LLMProvider::openAI, "k").baseURL());
    // The platform provider has no built-in endpoint or model, so its address has to be passed in.
    EXPECT_EQ(LLMProviderConfig(LLMProvider::platform, "k").baseURL(), "");
    EXPECT_FALSE(LLMProviderConfig(LLMProvider::platform, "k").defaultModel());

    // Passing empty strings counts as supplying a value: the defaults are skipped and the empty
    // text is kept.
    LLMProviderConfig empty(LLMProvider::openAI, "", std::string(), std::string());
    EXPECT_EQ(empty.baseURL(), "");
    EXPECT_EQ(empty.defaultModel(), "");

    // The full constructor order is provider, key, base URL, model, platform provider id, platform
    // model id, retry config, and gateway bearer token.
    LLMProviderConfig full(LLMProvider::platform, "key", "https://gw.example/api", "m", "prov", "pm",
                           LLMRetryConfig(1, 2, 3), "token");
    EXPECT_EQ(full.provider(), LLMProvider::platform);
    EXPECT_EQ(full.apiKey(), "key");
    EXPECT_EQ(full.baseURL(), "https://gw.example/api");
    EXPECT_EQ(full.defaultModel(), "m");
    EXPECT_EQ(full.platformProviderId(), "prov");
    EXPECT_EQ(full.platformModelId(), "pm");
    EXPECT_EQ(full.retryConfig(), LLMRetryConfig(1, 2, 3));
    EXPECT_EQ(full.gatewayBearerToken(), "token");
}

TEST(LLMProviderConfigTest, EquivalenceComparesEveryFieldButTheRetryPolicy) {
    auto make = [](std::optional<std::string> model, std::optional<LLMRetryConfig> retry = std::nullopt) {
        return LLMProviderConfig(LLMProvider::ark, "key", "https://ark.example/v3", std::move(model), std::nullopt,
                                 std::nullopt, retry);
    };
    const auto base = make("doubao");
    // The retry policy is ignored, so a config with no policy and one with the default policy are
    // still equivalent.
    EXPECT_TRUE(base.isEquivalent(make("doubao", LLMRetryConfig::defaultConfig())));
    EXPECT_TRUE(base.isEquivalent(base));
    // Comparing with an absent config gives false, even though the fields of base are all valid.
    EXPECT_FALSE(base.isEquivalent(std::nullopt));
    // An absent model and an empty one are not equivalent, just as the constructor keeps them
    // apart.
    EXPECT_FALSE(make(std::nullopt).isEquivalent(make("")));
    EXPECT_TRUE(make(std::nullopt).isEquivalent(make(std::nullopt)));

    // Each entry changes exactly one field of base, including the platform ids and the gateway
    // token, and each must break equivalence in both directions.
    const LLMProviderConfig differing[] = {
        LLMProviderConfig(LLMProvider::custom, "key", "https://ark.example/v3", "doubao"),
        LLMProviderConfig(LLMProvider::ark, "other", "https://ark.example/v3", "doubao"),
        LLMProviderConfig(LLMProvider::ark, "key", "https://ark.example/v4", "doubao"),
        LLMProviderConfig(LLMProvider::ark, "key", "https://ark.example/v3", "doubao-pro"),
        LLMProviderConfig(LLMProvider::ark, "key", "https://ark.example/v3", "doubao", "p"),
        LLMProviderConfig(LLMProvider::ark, "key", "https://ark.example/v3", "doubao", std::nullopt, "m"),
        LLMProviderConfig(LLMProvider::ark, "key", "https://ark.example/v3", "doubao", std::nullopt, std::nullopt,
                          std::nullopt, "t"),
    };
    for (const auto& other : differing) {
        EXPECT_FALSE(base.isEquivalent(other));
        EXPECT_FALSE(other.isEquivalent(base));
    }
}

TEST(LLMRetryConfigTest, ConstructionKeepsTheValuesSane) {
    struct Case {
        int maxRetries;
        double base, maximum;
        int wantRetries;
        double wantBase, wantMaximum;
    };
    // The cases show the clamps: retries below zero become 0, a base delay below 0.1 is raised to
    // 0.1, and a maximum below the given base is raised to it. For {1, 5, 2} the maximum 2 is
    // below the base 5, so it becomes 5.
    const Case cases[] = {
        {-2, 0, 0.5, 0, 0.1, 0.5},
        {3, 1.0, 30.0, 3, 1.0, 30.0},
        {2, 0.05, 0.02, 2, 0.1, 0.05},  // the maximum follows the base as given, before it was raised
        {1, 5, 2, 1, 5, 5},
    };
    for (const auto& c : cases) {
        LLMRetryConfig config(c.maxRetries, c.base, c.maximum);
        EXPECT_EQ(config.maxRetries(), c.wantRetries);
        EXPECT_DOUBLE_EQ(config.baseDelaySeconds(), c.wantBase);
        EXPECT_DOUBLE_EQ(config.maxDelaySeconds(), c.wantMaximum);
    }
    EXPECT_EQ(LLMRetryConfig::defaultConfig(), LLMRetryConfig(3, 1.0, 30.0));
    // defaultConfig returns a reference to one shared instance, so its address is the same on each
    // call.
    EXPECT_EQ(&LLMRetryConfig::defaultConfig(), &LLMRetryConfig::defaultConfig());
    // Whole seconds are still shown with one decimal place, as 2 gives "2.0".
    EXPECT_EQ(LLMRetryConfig::formatDelay(2), "2.0");
    EXPECT_EQ(LLMRetryConfig::formatDelay(30), "30.0");
}

TEST(LLMRetryConfigTest, RetryableFailuresAreTheTransientOnes) {
    // Builds a transport error of the given kind with a zero code and an empty message, because
    // only the kind matters for the decision.
    auto transport = [](TransportError::Kind kind) { return Error(TransportError{kind, 0, ""}); };
    const Error http503 = LLMClientError::httpError(503, "busy");
    struct Case {
        Error error;
        std::optional<int> status;
        bool retryable;
    };
    using K = TransportError::Kind;
    // The cases fix the order of the decision. A cancelled AgentError or a CancellationError is
    // never retried. Otherwise a status from 400 to 599 decides: 429 and the 5xx codes 500, 503
    // and 599 are retried, while other 4xx codes are not. Only when the status is absent or
    // outside that range does the error decide, and then the listed transient transport kinds are
    // retried, but badServerResponse, other, invalidResponse and invalidURL are not.
    const Case cases[] = {
        {http503, 503, true},
        {OtherError{"x", "y"}, 503, true},
        {LLMClientError::httpError(500, ""), 500, true},
        {LLMClientError::httpError(599, ""), 599, true},
        {LLMClientError::httpError(429, ""), 429, true},
        {LLMClientError::httpError(404, ""), 404, false},
        {LLMClientError::httpError(400, ""), 400, false},
        {transport(K::timedOut), 404, false},   // a failing 4xx status decides before the error
        {AgentError::cancelled(), 503, false},  // a cancelled run is never sent again
        {AgentError::cancelled(), std::nullopt, false},
        {AgentError::llmError("x"), 503, true},  // only the cancelled case decides on its own
        {transport(K::timedOut), std::nullopt, true},
        {transport(K::cannotConnectToHost), std::nullopt, true},
        {transport(K::networkConnectionLost), std::nullopt, true},
        {transport(K::notConnectedToInternet), std::nullopt, true},
        {transport(K::dnsLookupFailed), std::nullopt, true},
        {transport(K::secureConnectionFailed), std::nullopt, true},
        {transport(K::cannotFindHost), std::nullopt, true},
        {transport(K::internationalRoamingOff), std::nullopt, true},
        {transport(K::badServerResponse), std::nullopt, false},
        {transport(K::other), std::nullopt, false},
        {LLMClientError::invalidResponse(), std::nullopt, false},
        {LLMClientError::invalidURL("x"), std::nullopt, false},
        {OtherError{"x", "y"}, 302, false},  // a status outside 4xx/5xx decides nothing
        {transport(K::timedOut), 302, true},
        {transport(K::timedOut), 600, true},
        {CancellationError{}, std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LLMRetryConfig::isRetryable(c.error, c.status), c.retryable)
            << c.error.debugDescription() << " status " << c.status.value_or(-1);
}
