/*
 * Converts a vendor profile to and from its stored JSON. toJSON always writes the three texts and
 * writes each thinking object only when it is set. fromJSON accepts an object only when all three
 * texts are strings and every thinking object present is well formed; any failure rejects the
 * whole profile. trimmed and isEmpty work on the trimmed texts, and the keychain uses them to
 * choose between storing and deleting.
 */
#include "app/agent/vendor/LLMProviderProfile.h"

#include <nlohmann/json.hpp>

#include "corvane/base/BoundedJson.h"
#include "corvane/base/Text.h"

namespace pimo {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A key that is missing or null reads as absent; any other value must have the expected shape.
const json* presentValue(const json& object, const char* key) {
    const auto found = object.find(key);
    // Null counts as absent, so {"model": null} reads like a missing key, which still fails
    // requiredText.
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<std::string> requiredText(const json& object, const char* key) {
    const json* value = presentValue(object, key);
    // A wrong type and absence both give nothing here. The thinking decoders call presentValue
    // themselves first, so only a value that is present but wrong marks them malformed.
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> requiredBoolean(const json& object, const char* key) {
    const json* value = presentValue(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

// A thinking setting as stored: absent, present, or present but malformed (which makes the whole
// profile unreadable).
template <typename Settings>
struct StoredSettings {
    bool malformed = false;
    std::optional<Settings> settings = std::nullopt;
};

StoredSettings<DeepSeekThinkingSettings> decodeDeepSeekThinking(const json& object) {
    const json* value = presentValue(object, "deepSeekThinking");
    if (!value) return {};
    // Malformed cases include {"deepSeekThinking": 3}, an object without isEnabled or effort, and
    // an effort text that is not one of the raw values. Only an absent or null key means there is
    // no setting.
    if (!value->is_object()) return {true};
    const auto isEnabled = requiredBoolean(*value, "isEnabled");
    const auto effortText = requiredText(*value, "effort");
    if (!isEnabled || !effortText) return {true};
    const auto effort = fromRawValue<DeepSeekThinkingEffort>(*effortText);
    if (!effort) return {true};
    return {false, DeepSeekThinkingSettings{*isEnabled, *effort}};
}

StoredSettings<QwenThinkingSettings> decodeQwenThinking(const json& object) {
    const json* value = presentValue(object, "qwenThinking");
    if (!value) return {};
    if (!value->is_object()) return {true};
    const auto isEnabled = requiredBoolean(*value, "isEnabled");
    // Only isEnabled is required; other keys inside the object are not read.
    if (!isEnabled) return {true};
    return {false, QwenThinkingSettings{*isEnabled}};
}

}  // namespace

LLMProviderProfile LLMProviderProfile::trimmed() const {
    using corvane::text::trimWhitespaceAndNewlines;
    return {trimWhitespaceAndNewlines(apiKey), trimWhitespaceAndNewlines(model), trimWhitespaceAndNewlines(baseURL),
            deepSeekThinking, qwenThinking};
}

bool LLMProviderProfile::isEmpty() const {
    const LLMProviderProfile t = trimmed();
    // A thinking setting counts even when it is disabled, so a profile holding only one is not
    // empty and gets stored.
    return t.apiKey.empty() && t.model.empty() && t.baseURL.empty() && !t.deepSeekThinking && !t.qwenThinking;
}

std::string LLMProviderProfile::toJSON() const {
    ordered_json object;
    object["apiKey"] = apiKey;
    object["model"] = model;
    object["baseURL"] = baseURL;
    if (deepSeekThinking) {
        object["deepSeekThinking"] = ordered_json{{"isEnabled", deepSeekThinking->isEnabled},
                                                  {"effort", std::string(rawValue(deepSeekThinking->effort))}};
    }
    if (qwenThinking) object["qwenThinking"] = ordered_json{{"isEnabled", qwenThinking->isEnabled}};
    // ordered_json keeps insertion order, so the keys come out as apiKey, model and baseURL, then
    // the thinking objects.
    return object.dump();
}

std::optional<LLMProviderProfile> LLMProviderProfile::fromJSON(std::string_view text) {
    const json object = corvane::bounded_json::parse(text);
    // Any text that does not parse to a JSON object gives nothing.
    if (!object.is_object()) return std::nullopt;
    auto apiKey = requiredText(object, "apiKey");
    auto model = requiredText(object, "model");
    auto baseURL = requiredText(object, "baseURL");
    const auto deepSeek = decodeDeepSeekThinking(object);
    const auto qwen = decodeQwenThinking(object);
    // Both decoders run before this single check. One failure discards the texts too, so
    // readProfile reads such an item as nothing stored.
    if (!apiKey || !model || !baseURL || deepSeek.malformed || qwen.malformed) return std::nullopt;
    return LLMProviderProfile{std::move(*apiKey), std::move(*model), std::move(*baseURL), deepSeek.settings,
                              qwen.settings};
}

}  // namespace pimo
