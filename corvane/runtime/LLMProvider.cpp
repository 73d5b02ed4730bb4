#include "corvane/runtime/LLMProvider.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace corvane {
namespace {

constexpr std::array<std::pair<LLMProvider, std::string_view>, 7> kTexts{{
    {LLMProvider::openAI, "openai"},
    {LLMProvider::anthropic, "anthropic"},
    {LLMProvider::vettra, "vettra"},
    {LLMProvider::ark, "ark"},
    {LLMProvider::deepseek, "deepseek"},
    {LLMProvider::custom, "custom"},
    {LLMProvider::platform, "platform"},
}};

}  // namespace

std::string_view llmProviderText(LLMProvider provider) {
    for (const auto& [p, text] : kTexts)
        if (p == provider) return text;
    return {};
}

std::optional<LLMProvider> llmProviderFromText(std::string_view text) {
    for (const auto& [p, t] : kTexts)
        if (t == text) return p;
    return std::nullopt;
}

void to_json(nlohmann::json& json, LLMProvider provider) { json = std::string(llmProviderText(provider)); }

void from_json(const nlohmann::json& json, LLMProvider& provider) {
    auto parsed = llmProviderFromText(json.get<std::string>());
    if (!parsed) throw nlohmann::json::other_error::create(501, "unknown provider: " + json.get<std::string>(), &json);
    provider = *parsed;
}

}  // namespace corvane
