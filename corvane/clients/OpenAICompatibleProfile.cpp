#include "corvane/clients/OpenAICompatibleProfile.h"

#include <array>
#include <utility>

#include "corvane/runtime/MessageEncoder.h"

namespace corvane {
namespace {

using Family = OpenAICompatibleProfile::Family;

constexpr std::array<std::pair<Family, std::string_view>, 6> kFamilyTexts = {{
    {Family::openAI, "openAI"},
    {Family::zhipuGLM, "zhipuGLM"},
    {Family::dashScope, "dashScope"},
    {Family::arkThinking, "arkThinking"},
    {Family::genericToolChain, "genericToolChain"},
    {Family::standard, "standard"},
}};

}  // namespace

std::string OpenAICompatibleProfile::MessageSerialization::text() const {
    switch (kind) {
        case Kind::standard: return "standard";
        case Kind::zhipuThinkingToolChain: return "zhipuThinkingToolChain";
        case Kind::thinkingToolChain:
            return std::string("thinkingToolChain(includeToolNameOnToolRole: ") +
                   (includeToolNameOnToolRole ? "true" : "false") + ")";
    }
    return "standard";
}

bool OpenAICompatibleProfile::MessageSerialization::operator==(const MessageSerialization& other) const {
    if (kind != other.kind) return false;
    return kind != Kind::thinkingToolChain || includeToolNameOnToolRole == other.includeToolNameOnToolRole;
}

nlohmann::json OpenAICompatibleProfile::fullThinkingParameter() {
    return {{"type", "enabled"}, {"clear_thinking", false}};
}

nlohmann::json OpenAICompatibleProfile::plainThinkingParameter() { return {{"type", "enabled"}}; }

std::string_view OpenAICompatibleProfile::familyText(Family family) {
    for (const auto& [candidate, text] : kFamilyTexts)
        if (candidate == family) return text;
    return "standard";
}

std::optional<Family> OpenAICompatibleProfile::familyFromText(std::string_view text) {
    for (const auto& [family, candidate] : kFamilyTexts)
        if (candidate == text) return family;
    return std::nullopt;
}

void OpenAICompatibleProfile::apply(nlohmann::json& body) const {
    if (thinkingParameter) body["thinking"] = *thinkingParameter;
    if (enableThinkingParameter) body["enable_thinking"] = *enableThinkingParameter;
    if (includeStreamUsage) body["stream_options"] = {{"include_usage", true}};
}

nlohmann::json OpenAICompatibleProfile::buildRequestMessages(const std::vector<LLMMessage>& messages,
                                                             const Clock& clock) const {
    using Kind = MessageSerialization::Kind;
    switch (messageSerialization.kind) {
        case Kind::standard: return MessageEncoder::buildRequestBodyMessages(messages, clock);
        case Kind::zhipuThinkingToolChain: return MessageEncoder::buildRequestBodyMessagesForGLM(messages, clock);
        case Kind::thinkingToolChain: {
            const bool includeName = messageSerialization.includeToolNameOnToolRole;
            return MessageEncoder::buildRequestBodyMessagesForThinkingTools(messages, includeName, !includeName, clock);
        }
    }
    return MessageEncoder::buildRequestBodyMessages(messages, clock);
}

}  // namespace corvane
