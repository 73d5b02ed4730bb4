/*
 * Builds and sends streaming requests to Ark's Responses API. send chooses the model and returns a
 * failed stream when there is none. Otherwise it packs the base URL, bearer headers, a deferred
 * body builder, an error-body rule and the Ark event handler's factory into an LLMStreamingRequest
 * for the shared pipeline. The body helpers are static, so a body can be built without a client.
 */
#include "corvane/clients/ArkResponsesClient.h"

#include "corvane/clients/ArkResponsesEventHandler.h"
#include "corvane/clients/LLMRequestPipeline.h"
#include "corvane/clients/VendorPayload.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/LLMClientError.h"
#include "corvane/runtime/MessageEncoder.h"

namespace corvane {

Stream<LLMStreamChunk> ArkResponsesClient::send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools,
                                                LLMConfig llmConfig, std::shared_ptr<AgentContext> context) {
    // An empty fallback is passed, so when neither the request nor the configuration names a model
    // the result is "".
    const auto model = LLMRequestPipeline::chooseModel(llmConfig, config(), std::string()).value_or("");
    // The line is logged before the empty check, so a request without a model is logged as
    // "model=" with nothing after it.
    CorvaneLogger::llm().info("ark stream start model=" + model);
    if (model.empty()) return failedStream(LLMClientError::httpError(0, missingModelMessage));
    LLMStreamingRequest request{
        config().baseURL(),
        bearerHeaders(),
        [messages = std::move(messages), tools = std::move(tools), model, llmConfig, clock = &clock()] {
            return makeRequestBody(messages, tools, model, llmConfig, *clock);
        },
        errorBodyLimit,
        VendorPayload::errorBodyRule("code"),
        ArkResponsesEventHandler::factory()};
    return sendThroughPipeline("llm ark", std::move(request), std::move(context));
}

nlohmann::json ArkResponsesClient::makeRequestBody(const std::vector<LLMMessage>& messages,
                                                   const std::vector<LLMToolSpec>& tools, const std::string& model,
                                                   const LLMConfig& llmConfig, const Clock& clock) {
    nlohmann::json body = {{"model", model},
                           {"input", MessageEncoder::buildRequestBodyInputForArk(messages, clock)},
                           {"stream", true},
                           {"temperature", llmConfig.temperature}};
    // Unset options are left out rather than sent as null; temperature is always sent.
    if (llmConfig.maxTokens) body["max_output_tokens"] = *llmConfig.maxTokens;
    if (llmConfig.topP) body["top_p"] = *llmConfig.topP;
    // Without tools, neither "tools" nor "tool_choice" is sent.
    if (tools.empty()) return body;
    body["tools"] = toolDefinitions(tools, makeToolDefinition);
    body["tool_choice"] = "auto";
    return body;
}

nlohmann::json ArkResponsesClient::makeToolDefinition(const LLMToolSpec& tool) {
    const auto& function = tool.function();
    return {{"type", "function"},
            {"name", function.name},
            {"description", function.description},
            {"parameters", function.parameters.toJson()},
            {"strict", true}};
}

}  // namespace corvane
