#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/clients/AnthropicClient.h"
#include "corvane/clients/AnthropicEventHandler.h"
#include "corvane/clients/ArkResponsesClient.h"
#include "corvane/clients/ArkResponsesEventHandler.h"
#include "corvane/clients/DeepSeekClient.h"
#include "corvane/clients/DeepSeekEventHandler.h"
#include "corvane/clients/OpenAICompatibleClient.h"
#include "corvane/clients/OpenAICompatibleEventHandler.h"
#include "corvane/clients/PlatformProxyClient.h"
#include "corvane/clients/PlatformProxyEventHandler.h"

// The vendor clients, and the dialects of event streams their readers speak, for the tests that
// hold for every one of them.
namespace corvane::testing {

using MakeClient = std::function<std::shared_ptr<LLMClient>(const std::string& baseURL, const std::string& key,
                                                            const Sleeper& sleeper)>;

template <class Client>
MakeClient maker(LLMProvider provider, std::optional<std::string> model = std::nullopt,
                 std::optional<std::string> platformProviderId = std::nullopt) {
    return [=](const std::string& baseURL, const std::string& key, const Sleeper& sleeper) {
        return std::make_shared<Client>(LLMProviderConfig(provider, key, baseURL, model, platformProviderId,
                                                          std::nullopt, LLMRetryConfig::defaultConfig()),
                                        sleeper, corvane::SystemClock::shared());
    };
}

struct Vendor {
    const char* name;
    const char* path;  // where the client posts on the loopback server
    MakeClient make;
    std::size_t errorBodyLimit;  // the bytes of a failing answer's body the client keeps
};

// The five clients.
inline const std::vector<Vendor>& vendors() {
    static const std::vector<Vendor> all = {
        {"anthropic", "/v1/messages", maker<AnthropicClient>(LLMProvider::anthropic), AnthropicClient::errorBodyLimit},
        {"deepseek", "/chat/completions", maker<DeepSeekClient>(LLMProvider::deepseek), DeepSeekClient::errorBodyLimit},
        {"chat completions", "/chat/completions", maker<OpenAICompatibleClient>(LLMProvider::openAI),
         OpenAICompatibleClient::errorBodyLimit},
        {"ark responses", "/api/v3/responses", maker<ArkResponsesClient>(LLMProvider::ark, "doubao-seed-1-6-251015"),
         ArkResponsesClient::errorBodyLimit},
        {"platform gateway", "/gw", maker<PlatformProxyClient>(LLMProvider::platform),
         PlatformProxyClient::errorBodyLimit},
    };
    return all;
}

// One dialect: its client and reader, and the payloads of an answer in it. `text` and
// `argumentsDelta` write their argument verbatim between the quotes of a JSON string, so a test
// can hand them escapes ("\ud83c") as the vendor would write them.
struct Dialect {
    const char* name;
    Vendor vendor;
    LLMStreamingRequest::EventHandlerFactory reader;
    std::function<std::string(const std::string& jsonText)> text;
    std::vector<std::string> toolCallStart;  // starts the call "call_1" of the tool "f"
    std::function<std::string(const std::string& jsonText)> argumentsDelta;
    std::vector<std::string> end;  // the payloads that end an answer
};

inline const std::vector<Dialect>& dialects() {
    const auto chatText = [](const std::string& t) {
        return R"({"choices":[{"index":0,"delta":{"content":")" + t + R"("}}]})";
    };
    const auto chatArguments = [](const std::string& t) {
        return R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":")" + t +
               R"("}}]}}]})";
    };
    const std::vector<std::string> chatStart = {
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","function":{"name":"f"}}]}}]})"};
    const std::vector<std::string> chatEnd = {R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})",
                                              "[DONE]"};
    const auto responsesText = [](const std::string& t) {
        return R"({"type":"response.output_text.delta","output_index":1,"delta":")" + t + R"("})";
    };
    const auto responsesArguments = [](const std::string& t) {
        return R"({"type":"response.function_call_arguments.delta","output_index":0,"item_id":"fc_1","delta":")" + t +
               R"("})";
    };
    const std::vector<std::string> responsesStart = {
        R"({"type":"response.output_item.added","output_index":0,)"
        R"("item":{"type":"function_call","id":"fc_1","call_id":"call_1","name":"f"}})"};
    const std::vector<std::string> responsesEnd = {
        R"({"type":"response.completed","response":{"status":"completed"}})"};
    const auto gateway = [](const char* providerId) {
        return Vendor{"platform gateway", "/gw",
                      maker<PlatformProxyClient>(LLMProvider::platform, std::nullopt, providerId),
                      PlatformProxyClient::errorBodyLimit};
    };

    static const std::vector<Dialect> all = {
        {"anthropic",
         vendors()[0],
         AnthropicEventHandler::factory(),
         [](const std::string& t) {
             return R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + t + R"("}})";
         },
         {R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"call_1","name":"f","input":{}}})"},
         [](const std::string& t) {
             return R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":")" +
                    t + R"("}})";
         },
         {R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":9}})",
          R"({"type":"message_stop"})"}},
        {"deepseek", vendors()[1], DeepSeekEventHandler::factory(), chatText, chatStart, chatArguments, chatEnd},
        {"chat completions", vendors()[2], OpenAICompatibleEventHandler::factory(), chatText, chatStart, chatArguments,
         chatEnd},
        {"ark responses", vendors()[3], ArkResponsesEventHandler::factory(), responsesText, responsesStart,
         responsesArguments, responsesEnd},
        {"gateway, chat", gateway("qwen"), PlatformProxyEventHandler::factory("qwen"), chatText, chatStart,
         chatArguments, chatEnd},
        {"gateway, reasoning chat", gateway("deepseek"), PlatformProxyEventHandler::factory("deepseek"), chatText,
         chatStart, chatArguments, chatEnd},
        {"gateway, responses", gateway("ark"), PlatformProxyEventHandler::factory("ark"), responsesText, responsesStart,
         responsesArguments, responsesEnd},
        {"gateway, detected", gateway(""), PlatformProxyEventHandler::factory(""), chatText, chatStart, chatArguments,
         chatEnd},
    };
    return all;
}

}  // namespace corvane::testing
