#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

// Which vendor family a provider configuration talks to. The text form is also the JSON form.
enum class LLMProvider { openAI, anthropic, vettra, ark, deepseek, custom, platform };

// "openai", "anthropic", "vettra", "ark", "deepseek", "custom", "platform".
std::string_view llmProviderText(LLMProvider provider);
// Exactly one of those words (case-sensitive); nothing for any other text.
std::optional<LLMProvider> llmProviderFromText(std::string_view text);

// JSON is the text form; reading any other value throws a JSON exception.
void to_json(nlohmann::json& json, LLMProvider provider);
void from_json(const nlohmann::json& json, LLMProvider& provider);

}  // namespace corvane

// A provider hashes as its text form.
template <>
struct std::hash<corvane::LLMProvider> {
    std::size_t operator()(corvane::LLMProvider provider) const noexcept {
        return std::hash<std::string_view>{}(corvane::llmProviderText(provider));
    }
};
