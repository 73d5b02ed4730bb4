#include "corvane/clients/VendorPayload.h"

#include "corvane/clients/JsonMembers.h"
#include "corvane/clients/LLMRequestPipeline.h"
#include "corvane/clients/LoneSurrogates.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/LLMClientError.h"

namespace corvane {

namespace jm = json_members;

std::optional<nlohmann::json> VendorPayload::parseEvent(std::string_view payload, ChunkSink& sink) {
    if (payload.empty()) return std::nullopt;
    auto event = jm::parseObject(payload);
    if (!event) sink.reportUnparsable(payload);
    return event;
}

std::optional<LLMTokenUsage> VendorPayload::usage(const nlohmann::json& usageObject) {
    const auto count = [&](std::string_view key, std::string_view fallback) {
        if (auto value = jm::integerMember(usageObject, key)) return *value;
        return jm::integerMember(usageObject, fallback).value_or(0);
    };
    const LLMTokenUsage usage{count("prompt_tokens", "input_tokens"), count("completion_tokens", "output_tokens")};
    if (usage.inputTokens <= 0 && usage.outputTokens <= 0) return std::nullopt;
    return usage;
}

std::optional<std::string> VendorPayload::bracketedMessage(const nlohmann::json& errorObject,
                                                           std::string_view codeKey) {
    auto message = jm::nonEmptyText(errorObject, "message");
    if (!message) return std::nullopt;
    if (auto code = jm::nonEmptyText(errorObject, codeKey)) return "[" + *code + "] " + *message;
    return message;
}

std::string VendorPayload::errorBodyMessage(std::string_view body, int status, std::string_view codeKey) {
    if (auto parsed = jm::parseObject(body))
        if (const auto* error = jm::objectMember(*parsed, "error"))
            if (auto message = bracketedMessage(*error, codeKey)) return LoneSurrogates::resolve(*message);
    return LLMRequestPipeline::plainErrorMessage(body, status);
}

std::function<std::string(std::string_view, int)> VendorPayload::errorBodyRule(std::string codeKey) {
    return [codeKey = std::move(codeKey)](std::string_view body, int status) {
        return errorBodyMessage(body, status, codeKey);
    };
}

int VendorPayload::streamErrorStatus(const nlohmann::json& errorObject) {
    for (const char* key : {"status", "code"}) {
        const auto value = jm::integerMember(errorObject, key);
        if (value && *value >= 400 && *value <= 599) return static_cast<int>(*value);
    }
    return 500;
}

void VendorPayload::yieldStreamError(ChunkSink& sink, int status, std::string message, bool logged) {
    message = sink.secrets().apply(LoneSurrogates::resolve(message));
    if (logged) CorvaneLogger::llm().error("API error in stream: " + message);
    sink.yield(LLMStreamChunk::error(LLMClientError::httpError(status, std::move(message))));
}

void VendorPayload::yieldCodedStreamError(ChunkSink& sink, const nlohmann::json& errorObject, bool logged) {
    yieldStreamError(sink, streamErrorStatus(errorObject),
                     bracketedMessage(errorObject, "code").value_or(defaultStreamErrorMessage), logged);
}

}  // namespace corvane
