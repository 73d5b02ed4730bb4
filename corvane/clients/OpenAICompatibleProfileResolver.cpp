#include "corvane/clients/OpenAICompatibleProfileResolver.h"

#include "corvane/base/Text.h"
#include "corvane/clients/CurlTransport.h"

namespace corvane {
namespace {

using Family = OpenAICompatibleProfile::Family;
using Serialization = OpenAICompatibleProfile::MessageSerialization;

OpenAICompatibleProfile profile(Family family, Serialization serialization,
                                std::optional<nlohmann::json> thinking = std::nullopt,
                                std::optional<bool> enableThinking = std::nullopt) {
    return {family, serialization, std::move(thinking), enableThinking, true};
}

bool isOpenAIHost(std::string_view host) {
    const auto& official = OpenAICompatibleProfileResolver::openAIHost;
    return host == official || text::endsWith(host, "." + std::string(official));
}

}  // namespace

OpenAICompatibleProfile OpenAICompatibleProfileResolver::resolve(LLMProvider provider, const std::string& baseURL,
                                                                 const std::string& model, bool hasTools,
                                                                 const LLMConfig& llmConfig) {
    const auto host = text::asciiLowercased(CurlTransport::hostOf(baseURL).value_or(baseURL));
    const auto lowerModel = text::asciiLowercased(model);

    if (isOpenAIHost(host)) return profile(Family::openAI, Serialization::standard());
    if (isZhipu(host, lowerModel)) return zhipuProfile(hasTools);
    if (text::contains(host, "dashscope") || text::startsWith(lowerModel, "qwen")) {
        const bool thinking = llmConfig.thinkingEnabled.value_or(false);
        return profile(Family::dashScope,
                       thinking && hasTools ? Serialization::thinkingToolChain(true) : Serialization::standard(),
                       std::nullopt, thinking);
    }
    if (provider == LLMProvider::ark && isArkThinkingModel(lowerModel))
        return profile(Family::arkThinking,
                       hasTools ? Serialization::thinkingToolChain(true) : Serialization::standard(),
                       OpenAICompatibleProfile::plainThinkingParameter());
    if (hasTools && isToolChainThinkingModel(lowerModel))
        return profile(Family::genericToolChain, Serialization::thinkingToolChain(false),
                       OpenAICompatibleProfile::fullThinkingParameter());
    if (hasTools && (provider == LLMProvider::custom || provider == LLMProvider::vettra))
        return profile(Family::genericToolChain, Serialization::thinkingToolChain(false));
    return profile(Family::standard, Serialization::standard());
}

bool OpenAICompatibleProfileResolver::isZhipu(std::string_view host, std::string_view model) {
    for (const auto domain : zhipuDomains)
        if (text::contains(host, domain)) return true;
    return text::startsWith(model, "glm-");
}

OpenAICompatibleProfile OpenAICompatibleProfileResolver::zhipuProfile(bool hasTools) {
    if (!hasTools) return profile(Family::zhipuGLM, Serialization::standard());
    return profile(Family::zhipuGLM, Serialization::zhipuThinkingToolChain(),
                   OpenAICompatibleProfile::fullThinkingParameter());
}

bool OpenAICompatibleProfileResolver::isArkThinkingModel(std::string_view model) {
    return text::contains(model, "seed") || text::contains(model, "deepseek-v3-2") || text::contains(model, "v3-2");
}

bool OpenAICompatibleProfileResolver::isToolChainThinkingModel(std::string_view model) {
    return text::startsWith(model, "glm-") || text::contains(model, "deepseek") || text::startsWith(model, "qwen") ||
           text::contains(model, "seed");
}

}  // namespace corvane
