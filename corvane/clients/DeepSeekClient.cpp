#include "corvane/clients/DeepSeekClient.h"

#include "corvane/base/Text.h"
#include "corvane/clients/DeepSeekEventHandler.h"
#include "corvane/clients/DeepSeekStrictSchema.h"
#include "corvane/clients/LLMRequestPipeline.h"
#include "corvane/clients/VendorPayload.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/MessageEncoder.h"

namespace corvane {

Stream<LLMStreamChunk> DeepSeekClient::send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec> tools,
                                            LLMConfig llmConfig, std::shared_ptr<AgentContext> context) {
    const auto model = *LLMRequestPipeline::chooseModel(llmConfig, config(), defaultModel);
    CorvaneLogger::llm().info("DeepSeek stream start model=" + model);
    LLMStreamingRequest request{
        betaEndpointURL(config().baseURL()),
        bearerHeaders(),
        [messages = std::move(messages), tools = std::move(tools), model, llmConfig, clock = &clock()] {
            return makeRequestBody(messages, tools, model, llmConfig, *clock);
        },
        errorBodyLimit,
        VendorPayload::errorBodyRule("code"),
        DeepSeekEventHandler::factory()};
    return sendThroughPipeline("llm deepseek", std::move(request), std::move(context));
}

std::string DeepSeekClient::betaEndpointURL(const std::string& baseURL) {
    const std::string host = apiHost;
    auto endpoint = baseURL;
    if (text::contains(baseURL, host) && !text::contains(baseURL, "/beta")) {
        const auto hostAndSlash = baseURL.find(host + "/");
        endpoint = hostAndSlash == std::string::npos
                       ? trimmedOfSlashes(baseURL) + "/beta"
                       : std::string(baseURL).insert(hostAndSlash + host.size() + 1, "beta/");
    }
    if (text::endsWith(endpoint, "/chat/completions")) return endpoint;
    return trimmedOfSlashes(endpoint) + "/v1/chat/completions";
}

bool DeepSeekClient::thinksWith(const std::string& model, const LLMConfig& llmConfig) {
    return text::contains(text::asciiLowercased(model), "reasoner") || llmConfig.thinkingEnabled.value_or(true);
}

nlohmann::json DeepSeekClient::thinkingOptions(const std::string& model, const LLMConfig& llmConfig) {
    const bool reasoner = text::contains(text::asciiLowercased(model), "reasoner");
    if (!thinksWith(model, llmConfig)) return {{"thinking", {{"type", "disabled"}}}};
    const bool max = llmConfig.thinkingEffort && text::asciiLowercased(*llmConfig.thinkingEffort) == "max";
    nlohmann::json options = {{"reasoning_effort", max ? "max" : "high"}};
    if (!reasoner) options["thinking"] = {{"type", "enabled"}};
    return options;
}

nlohmann::json DeepSeekClient::makeRequestBody(const std::vector<LLMMessage>& messages,
                                               const std::vector<LLMToolSpec>& tools, const std::string& model,
                                               const LLMConfig& llmConfig, const Clock& clock) {
    // In thinking mode the vendor rejects the turn after a tool call unless every assistant turn
    // with calls carries its reasoning text back, so it is then written even when empty.
    const bool requireReasoning = thinksWith(model, llmConfig);
    nlohmann::json body = {
        {"model", model},
        {"messages", MessageEncoder::buildRequestBodyMessagesForThinkingTools(messages, true, requireReasoning, clock)},
        {"stream", true},
        {"max_tokens", llmConfig.maxTokens.value_or(defaultMaxTokens)},
        {"temperature", llmConfig.temperature}};
    if (llmConfig.topP) body["top_p"] = *llmConfig.topP;
    body.update(thinkingOptions(model, llmConfig));
    if (tools.empty()) return body;

    std::string names;
    for (const auto& tool : tools) names += (names.empty() ? "" : ",") + tool.function().name;
    CorvaneLogger::llm().info("DeepSeek strict mode enabled for tools: [" + names + "]");
    body["tools"] = toolDefinitions(tools, makeToolDefinition);
    return body;
}

nlohmann::json DeepSeekClient::makeToolDefinition(const LLMToolSpec& tool) {
    const auto& function = tool.function();
    return {{"type", "function"},
            {"function",
             {{"name", function.name},
              {"description", function.description},
              {"strict", true},
              {"parameters", DeepSeekStrictSchema::makeStrictParameters(function.parameters)}}}};
}

}  // namespace corvane
