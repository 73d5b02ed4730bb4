#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/agent/vendor/DeepSeekThinkingSettings.h"
#include "app/agent/vendor/QwenThinkingSettings.h"

namespace pimo {

// What the keyring holds for one vendor: its API key, model, base URL and thinking options. Only
// the configuration store and its migrations use it.
struct LLMProviderProfile {
    std::string apiKey;
    std::string model;
    std::string baseURL;
    std::optional<DeepSeekThinkingSettings> deepSeekThinking;
    std::optional<QwenThinkingSettings> qwenThinking;

    // Key, model and base URL without white space and line breaks at either end.
    LLMProviderProfile trimmed() const;
    // Nothing worth storing: the trimmed texts are empty and there are no thinking options.
    bool isEmpty() const;

    // Compact JSON with the keys in this order: "apiKey", "model", "baseURL", then
    // "deepSeekThinking" and "qwenThinking" only when present.
    std::string toJSON() const;
    // Nothing unless the text is a JSON object with the three texts and, when present and not null,
    // well-formed thinking options. Other keys are ignored.
    static std::optional<LLMProviderProfile> fromJSON(std::string_view json);

    bool operator==(const LLMProviderProfile&) const = default;
};

}  // namespace pimo
