/*
 * Turns a conversation into a streaming request for the Anthropic messages API and hands it to the
 * shared pipeline. send chooses the model, sets the key and version headers, and defers body
 * building to a lambda. makeRequestBody shapes the JSON body, and makeToolDefinition maps each
 * tool spec into it.
 */
#include "corvane/clients/AnthropicClient.h"

#include "corvane/base/Text.h"
#include "corvane/clients/AnthropicEventHandler.h"
#include "corvane/clients/LLMRequestPipeline.h"
#include "corvane/clients/VendorPayload.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/MessageEncoder.h"

namespace corvane {

Stream<LLMStreamChunk> AnthropicClient::send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools,
                                             LLMConfig llmConfig, std::shared_ptr<AgentContext> context) {
    const auto model = *LLMRequestPipeline::chooseModel(llmConfig, config(), defaultModel);
    CorvaneLogger::llm().info("Anthropic stream start model=" + model);
    LLMStreamingRequest request{
        endpointURL(config().baseURL()),
        withCommonHeaders({{"x-api-key", config().apiKey()}, {"anthropic-version", apiVersion}}),
        [messages = std::move(messages), tools = std::move(tools), model, llmConfig, clock = &clock()] {
            return makeRequestBody(messages, tools, model, llmConfig, *clock);
        },
        errorBodyLimit,
        VendorPayload::errorBodyRule("type"),
        AnthropicEventHandler::factory()};
    return sendThroughPipeline("llm anthropic", std::move(request), std::move(context));
}

std::string AnthropicClient::endpointURL(const std::string& baseURL) {
    if (text::endsWith(baseURL, "/v1/messages")) return baseURL;
    return trimmedOfSlashes(baseURL) + "/v1/messages";
}

nlohmann::json AnthropicClient::makeRequestBody(const std::vector<LLMMessage>& messages,
                                                const std::vector<LLMToolSpec>& tools, const std::string& model,
                                                const LLMConfig& llmConfig, const Clock& clock) {
    // The encoder separates system content from the message list and takes the clock along.
    auto encoded = MessageEncoder::buildAnthropicMessagesAndSystem(messages, clock);
    nlohmann::json body = {{"model", model},
                           {"max_tokens", llmConfig.maxTokens.value_or(defaultMaxTokens)},
                           {"messages", std::move(encoded.messages)},
                           {"stream", true},
                           {"temperature", llmConfig.temperature}};
    // A missing or empty system text leaves the "system" key out entirely.
    if (encoded.system && !encoded.system->empty()) body["system"] = *encoded.system;
    if (llmConfig.topP) body["top_p"] = *llmConfig.topP;
    // Without tools, neither "tools" nor "tool_choice" is sent.
    if (tools.empty()) return body;
    body["tools"] = toolDefinitions(tools, makeToolDefinition);
    body["tool_choice"] = {{"type", "auto"}};
    return body;
}

nlohmann::json AnthropicClient::makeToolDefinition(const LLMToolSpec& tool) {
    const auto& function = tool.function();
    return {
        {"name", function.name}, {"description", function.description}, {"input_schema", function.parameters.toJson()}};
}

}  // namespace corvane
