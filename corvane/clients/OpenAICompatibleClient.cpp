#include "corvane/clients/OpenAICompatibleClient.h"

#include "corvane/clients/CurlTransport.h"
#include "corvane/clients/LLMRequestPipeline.h"
#include "corvane/clients/OpenAICompatibleEventHandler.h"
#include "corvane/clients/OpenAICompatibleProfileResolver.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/MessageEncoder.h"

namespace corvane {

Stream<LLMStreamChunk> OpenAICompatibleClient::send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools,
                                                    LLMConfig llmConfig, std::shared_ptr<AgentContext> context) {
    const auto model = *LLMRequestPipeline::chooseModel(llmConfig, config(), defaultModel);
    CorvaneLogger::llm().info(
        "compatible stream start endpoint=" + CurlTransport::hostOf(config().baseURL()).value_or(config().baseURL()) +
        " model=" + model);
    LLMStreamingRequest request{
        config().baseURL(),
        bearerHeaders(),
        [provider = config(), messages = std::move(messages), tools = std::move(tools), model, llmConfig,
         clock = &clock()] { return makeRequestBody(provider, messages, tools, model, llmConfig, *clock); },
        errorBodyLimit,
        {},
        OpenAICompatibleEventHandler::factory()};
    return sendThroughPipeline("llm compatible", std::move(request), std::move(context));
}

nlohmann::json OpenAICompatibleClient::makeRequestBody(const LLMProviderConfig& provider,
                                                       const std::vector<LLMMessage>& messages,
                                                       const std::vector<LLMToolSpec>& tools, const std::string& model,
                                                       const LLMConfig& llmConfig, const Clock& clock) {
    const auto profile = OpenAICompatibleProfileResolver::resolve(provider.provider(), provider.baseURL(), model,
                                                                  !tools.empty(), llmConfig);
    if (auto problem = MessageEncoder::validateToolChainIntegrity(messages))
        CorvaneLogger::llm().error("tool chain integrity: " + *problem);

    auto encoded = profile.buildRequestMessages(messages, clock);
    const auto payloadBytes = encoded.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
    CorvaneLogger::llm().info(
        "compatible profile family=" + std::string(OpenAICompatibleProfile::familyText(profile.family)) +
        " serialization=" + profile.messageSerialization.text() + " count=" + std::to_string(encoded.size()) +
        " payloadBytes=" + std::to_string(payloadBytes));

    nlohmann::json body = {
        {"model", model}, {"messages", std::move(encoded)}, {"stream", true}, {"temperature", llmConfig.temperature}};
    profile.apply(body);
    if (llmConfig.maxTokens) body["max_tokens"] = *llmConfig.maxTokens;
    if (llmConfig.topP) body["top_p"] = *llmConfig.topP;
    if (!tools.empty()) body["tools"] = toolDefinitions(tools, makeToolDefinition);
    return body;
}

nlohmann::json OpenAICompatibleClient::makeToolDefinition(const LLMToolSpec& tool) {
    const auto& function = tool.function();
    return {{"type", "function"},
            {"function",
             {{"name", function.name},
              {"description", function.description},
              {"parameters", function.parameters.toJson()}}}};
}

}  // namespace corvane
