/*
 * Keeps the chosen vendor in the defaults store and each vendor's profile in the keyring through
 * LLMProfileKeychain, and turns a Draft into request settings (llmConfig) and connection settings
 * (providerConfig). Readers go through currentDraft, which runs the storage migrations and then
 * loadDraft. Writers go through saveDraft; the apply paths then set "llm_provider" and post
 * notifications. Between a Draft and a profile, in either direction, only the thinking setting
 * that matches the vendor's VendorThinking kind is carried.
 */
#include "app/agent/vendor/LLMConfigurationStore.h"

#include <algorithm>

#include "app/agent/vendor/VendorMigration.h"
#include "app/workspace/NotificationNames.h"
#include "corvane/base/Text.h"
#include "corvane/runtime/LLMClient.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"

namespace pimo {

namespace {

using corvane::text::trimWhitespaceAndNewlines;

// The vendor's thinking kind decides which of a draft's two thinking settings is read or stored;
// the other one is left as it is.
VendorThinking thinkingOf(LLMVendor vendor) { return vendorFacts(vendor).thinking; }

}  // namespace

LLMConfigurationStore::LLMConfigurationStore(platform::SecretStore& secrets, platform::DefaultsStore& defaults,
                                             platform::NotificationCenter& notifications)
    : keychain_(secrets), defaults_(defaults), notifications_(notifications) {}

LLMVendor LLMConfigurationStore::currentVendor(const platform::DefaultsStore& defaults) {
    const auto stored = defaults.stringValue(kProviderKey);
    // A missing key and an unknown name both fall back to deepseek, so this never fails.
    if (!stored) return LLMVendor::deepseek;
    return fromRawValue<LLMVendor>(*stored).value_or(LLMVendor::deepseek);
}

LLMVendor LLMConfigurationStore::currentVendor() const { return currentVendor(defaults_); }

std::optional<LLMProviderProfile> LLMConfigurationStore::loadProfile(LLMVendor vendor) const {
    auto profile = keychain_.readProfile(vendor);
    // A keyring error and an absent item both end here as nothing, and the error is dropped; this
    // is what makes reads never fail.
    if (!profile) return std::nullopt;
    return std::move(profile.value());
}

platform::Expected<void> LLMConfigurationStore::saveProfile(const LLMProviderProfile& profile, LLMVendor vendor) {
    return keychain_.saveProfile(profile, vendor);
}

std::string LLMConfigurationStore::defaultModel(std::string_view storedModel, LLMVendor vendor, bool fillDefault) {
    std::string model = trimWhitespaceAndNewlines(storedModel);
    // A whitespace-only stored model trims to empty. With fillDefault it then becomes
    // vendorDefaultModel(vendor); without it, the empty text is returned.
    if (!model.empty() || !fillDefault) return model;
    return std::string(vendorDefaultModel(vendor));
}

LLMConfigurationStore::Draft LLMConfigurationStore::loadDraft(LLMVendor vendor, bool fillDefaultModel) const {
    // Without a profile, the key, model and base URL are empty, and both thinking settings keep
    // their Draft defaults.
    const LLMProviderProfile profile = loadProfile(vendor).value_or(LLMProviderProfile{});
    Draft draft;
    draft.provider = vendor;
    draft.apiKey = profile.apiKey;
    draft.model = defaultModel(profile.model, vendor, fillDefaultModel);
    draft.baseURL = profile.baseURL;
    const VendorThinking thinking = thinkingOf(vendor);
    // A stored thinking setting is copied only when it is present and belongs to this vendor's
    // kind.
    if (thinking == VendorThinking::deepSeek && profile.deepSeekThinking) {
        draft.deepSeekThinking = *profile.deepSeekThinking;
    }
    if (thinking == VendorThinking::qwen && profile.qwenThinking) draft.qwenThinking = *profile.qwenThinking;
    return draft;
}

LLMConfigurationStore::Draft LLMConfigurationStore::currentDraft() {
    VendorMigration migration(keychain_, defaults_);
    // The legacy-key migration is asked on every call; the grouped-storage step follows only when
    // it returns true.
    if (migration.migrateLegacyKeysIfNeeded()) migration.migrateToGroupedStorageIfNeeded();
    return loadDraft(currentVendor(), true);
}

bool LLMConfigurationStore::isConfigured() { return !trimWhitespaceAndNewlines(currentDraft().apiKey).empty(); }

corvane::LLMConfig LLMConfigurationStore::llmConfig(const Draft& draft) {
    corvane::LLMConfig config;
    // These are fixed request settings. The model is set only when the trimmed draft model is not
    // empty, so an empty one leaves the config's own value.
    config.temperature = 0.0;
    config.maxTokens = 32768;
    if (std::string model = trimWhitespaceAndNewlines(draft.model); !model.empty()) config.model = std::move(model);
    const VendorThinking thinking = thinkingOf(draft.provider);
    if (thinking == VendorThinking::deepSeek) {
        config.thinkingEnabled = draft.deepSeekThinking.isEnabled;
        // The effort is written as the text "max" or "high". Vendors of another thinking kind
        // leave thinkingEnabled and thinkingEffort untouched.
        config.thinkingEffort = draft.deepSeekThinking.effort == DeepSeekThinkingEffort::max ? "max" : "high";
    } else if (thinking == VendorThinking::qwen) {
        config.thinkingEnabled = draft.qwenThinking.isEnabled;
    }
    return config;
}

std::optional<std::string> LLMConfigurationStore::resolvedBaseURL(std::string_view baseURL, LLMVendor vendor) {
    std::string trimmed = trimWhitespaceAndNewlines(baseURL);
    // A base URL the user entered wins. Otherwise the vendor table's defaultBaseURL is used, and
    // nothing when that is empty too.
    if (!trimmed.empty()) return trimmed;
    const std::string_view endpoint = vendorFacts(vendor).defaultBaseURL;
    if (!endpoint.empty()) return std::string(endpoint);
    return std::nullopt;
}

corvane::LLMProviderConfig LLMConfigurationStore::providerConfig(const Draft& draft) {
    std::optional<std::string> model = trimWhitespaceAndNewlines(draft.model);
    // An empty trimmed model is passed as nothing rather than the empty text.
    if (model->empty()) model.reset();
    return corvane::LLMProviderConfig(vendorProvider(draft.provider), trimWhitespaceAndNewlines(draft.apiKey),
                                      resolvedBaseURL(draft.baseURL, draft.provider), std::move(model), std::nullopt,
                                      std::nullopt, corvane::LLMRetryConfig::defaultConfig(), std::nullopt);
}

std::vector<std::string> LLMConfigurationStore::modelOptions(std::string_view currentModel, LLMVendor vendor) {
    const auto& presets = vendorPresetModels(vendor);
    // An empty or preset model gets the presets unchanged. For example, "my-model" with the
    // presets [a, b] gives [my-model, a, b].
    if (currentModel.empty() || std::find(presets.begin(), presets.end(), currentModel) != presets.end()) {
        return presets;
    }
    std::vector<std::string> options{std::string(currentModel)};
    options.insert(options.end(), presets.begin(), presets.end());
    return options;
}

std::vector<LLMVendor> LLMConfigurationStore::vendorOptions(LLMVendor current) {
    std::vector<LLMVendor> options;
    for (const LLMVendorFacts& facts : llmVendorTable) {
        if (facts.offeredInPicker) options.push_back(facts.vendor);
    }
    // A current vendor that the picker does not offer is put first, ahead of the offered ones.
    if (!vendorFacts(current).offeredInPicker) options.insert(options.begin(), current);
    return options;
}

std::string LLMConfigurationStore::normalizedModel(std::string_view model, LLMVendor vendor) {
    return defaultModel(model, vendor, true);
}

platform::Expected<void> LLMConfigurationStore::saveDraft(const Draft& draft) {
    // Both thinking fields start empty and only the vendor's own kind is filled, so a stored
    // profile holds at most the one thinking setting.
    LLMProviderProfile profile{draft.apiKey, draft.model, draft.baseURL, std::nullopt, std::nullopt};
    const VendorThinking thinking = thinkingOf(draft.provider);
    if (thinking == VendorThinking::deepSeek) profile.deepSeekThinking = draft.deepSeekThinking;
    if (thinking == VendorThinking::qwen) profile.qwenThinking = draft.qwenThinking;
    return keychain_.saveProfile(profile, draft.provider);
}

platform::Expected<LLMConfigurationStore::Draft> LLMConfigurationStore::switchVendor(const Draft& edited,
                                                                                     LLMVendor vendor) {
    // The draft is saved before "llm_provider" changes, so a failed save leaves the current vendor
    // as it was.
    if (auto saved = saveDraft(edited); !saved) return saved.error();
    defaults_.set(kProviderKey, std::string(rawValue(vendor)));
    return loadDraft(vendor, false);
}

platform::Expected<void> LLMConfigurationStore::saveDeepSeekThinking(DeepSeekThinkingSettings settings) {
    // After the save, announce reads currentDraft again, so the notification carries what the
    // keyring now returns.
    if (currentVendor() != LLMVendor::deepseek) return {};
    Draft draft = loadDraft(LLMVendor::deepseek, true);
    draft.deepSeekThinking = settings;
    if (auto saved = saveDraft(draft); !saved) return saved;
    announce(currentDraft());
    return {};
}

platform::Expected<void> LLMConfigurationStore::saveQwenThinking(bool isEnabled) {
    // This compares the raw stored text, not currentVendor(). A missing or unknown value, which
    // currentVendor reads as deepseek, therefore makes this a no-op too.
    if (defaults_.stringValue(kProviderKey) != std::optional<std::string>("qwen")) return {};
    Draft draft = loadDraft(LLMVendor::qwen, true);
    draft.qwenThinking.isEnabled = isEnabled;
    if (auto saved = saveDraft(draft); !saved) return saved;
    announce(currentDraft());
    return {};
}

platform::Expected<void> LLMConfigurationStore::saveAndApply(Draft draft) {
    // The model is normalised before saving, so an empty model is stored as the vendor's default.
    // The provider key and both notifications follow only a successful save, with the
    // configuration change posted before the feed rebuild.
    draft.model = normalizedModel(draft.model, draft.provider);
    if (auto saved = saveDraft(draft); !saved) return saved;
    defaults_.set(kProviderKey, std::string(rawValue(draft.provider)));
    announce(draft);
    notifications_.post({std::string(notification_names::pimoHomeFeedShouldRebuild), {}, {}});
    return {};
}

void LLMConfigurationStore::announce(const Draft& draft) {
    notifications_.post({std::string(notification_names::llmConfigDidChange), providerConfig(draft), {}});
}

std::string LLMConfigurationStore::completeSingleTurn(corvane::LLMClient& client, std::string prompt,
                                                      corvane::LLMConfig config, const corvane::Clock& clock,
                                                      const std::function<void(const corvane::Error&)>& onError,
                                                      std::shared_ptr<corvane::AgentContext> context) {
    // The request is one user message with an empty tool list. Text chunks are appended in arrival
    // order, and other chunk kinds are skipped.
    auto stream = client.send({corvane::LLMMessage::user(std::move(prompt), clock.now())}, {}, std::move(config),
                              std::move(context));
    std::string answer;
    while (auto chunk = stream.next()) {
        if (const auto* content = std::get_if<corvane::LLMStreamChunk::Content>(&chunk->value)) answer += content->text;
    }
    // The error is checked only after the stream is drained; any partial answer is then discarded.
    if (auto error = stream.error()) {
        if (onError) onError(*error);
        return "";
    }
    return trimWhitespaceAndNewlines(answer);
}

}  // namespace pimo
