#include "corvane/clients/PlatformProxyClient.h"

#include "corvane/base/Text.h"
#include "corvane/clients/CurlTransport.h"
#include "corvane/clients/LLMRequestPipeline.h"
#include "corvane/clients/OpenAICompatibleClient.h"
#include "corvane/clients/PlatformProxyEventHandler.h"
#include "corvane/clients/SecretMask.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/LLMClientError.h"
#include "corvane/runtime/MessageEncoder.h"

namespace corvane {

Stream<LLMStreamChunk> PlatformProxyClient::send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools,
                                                 LLMConfig llmConfig, std::shared_ptr<AgentContext> context) {
    const auto providerId = config().platformProviderId().value_or("");
    auto endpoint = endpointURL(config().baseURL());
    // An endpoint that is no URL fails before anything, the start line included, happens.
    const auto secrets = SecretMask::of(config());
    if (!CurlTransport::parsesAsURL(endpoint)) return failedStream(secrets.apply(LLMClientError::invalidURL(endpoint)));
    CorvaneLogger::proxy().info("POST " + CorvaneLogger::redactURLForLog(secrets.apply(endpoint)) +
                                " serverResolved=" + (providerId.empty() ? "true" : "false"));

    // The gateway's headers go after the common ones; the streaming marker, last among those, never
    // leaves the process, so the wire order is Content-Type, Accept, then the credentials.
    auto headers = LLMRequestPipeline::commonHeaders();
    for (auto& header : authHeaders()) headers.push_back(std::move(header));
    LLMStreamingRequest request{std::move(endpoint),
                                std::move(headers),
                                [messages = std::move(messages), tools = std::move(tools), llmConfig,
                                 clock = &clock()] { return makeRequestBody(messages, tools, llmConfig, *clock); },
                                errorBodyLimit,
                                {},
                                PlatformProxyEventHandler::factory(providerId),
                                false};
    return sendThroughPipeline("llm gateway", std::move(request), std::move(context));
}

std::string PlatformProxyClient::endpointURL(const std::string& baseURL) {
    return baseURL + (text::endsWith(baseURL, "/") ? "" : "/") + streamPath;
}

nlohmann::json PlatformProxyClient::makeRequestBody(const std::vector<LLMMessage>& messages,
                                                    const std::vector<LLMToolSpec>& tools, const LLMConfig& llmConfig,
                                                    const Clock& clock) {
    nlohmann::json body = {{"messages", MessageEncoder::buildRequestBodyMessages(messages, clock)},
                           {"stream", true},
                           {"stream_options", {{"include_usage", true}}},
                           {"temperature", llmConfig.temperature}};
    if (llmConfig.maxTokens) body["max_tokens"] = *llmConfig.maxTokens;
    if (llmConfig.topP) body["top_p"] = *llmConfig.topP;
    if (!tools.empty()) body["tools"] = toolDefinitions(tools, OpenAICompatibleClient::makeToolDefinition);
    return body;
}

LLMVendorClient::Headers PlatformProxyClient::authHeaders() const {
    const auto token = text::trimWhitespaceAndNewlines(config().gatewayBearerToken().value_or(""));
    const auto& key = config().apiKey();
    Headers headers;
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    if (!key.empty()) headers.emplace_back(token.empty() ? "Authorization" : "X-Access-Token", "Bearer " + key);
    return headers;
}

}  // namespace corvane
