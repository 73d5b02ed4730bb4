#include "app/agent/vendor/VendorMigration.h"

#include "app/agent/vendor/LLMConfigurationStore.h"
#include "corvane/base/Text.h"
#include "platform/DefaultsStore.h"

namespace pimo {

namespace {

constexpr std::string_view kFlatAPIKey = "llm_api_key";
constexpr std::string_view kFlatModel = "llm_model";
constexpr std::string_view kFlatBaseURL = "llm_base_url";
constexpr std::string_view kDeepSeekThinkingEnabled = "llm_deepseek_thinking_enabled";
constexpr std::string_view kDeepSeekThinkingEffort = "llm_deepseek_thinking_effort";
constexpr std::string_view kQwenThinkingEnabled = "llm_qwen_thinking_enabled";

std::string vendorModelKey(LLMVendor vendor) { return std::string(kFlatModel) + "." + std::string(rawValue(vendor)); }

std::string vendorBaseURLKey(LLMVendor vendor) {
    return std::string(kFlatBaseURL) + "." + std::string(rawValue(vendor));
}

// A stored value of another kind reads as false, as an older Boolean read would give it.
bool storedBoolean(const platform::DefaultsStore& defaults, std::string_view key, bool whenUnset) {
    if (!defaults.value(key)) return whenUnset;
    return defaults.boolValue(key).value_or(false);
}

}  // namespace

std::optional<std::string> VendorMigration::nonBlankText(std::string_view key) const {
    const auto stored = defaults_.stringValue(key);
    if (!stored) return std::nullopt;
    std::string trimmed = corvane::text::trimWhitespaceAndNewlines(*stored);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

DeepSeekThinkingSettings VendorMigration::legacyDeepSeekThinking() const {
    const bool isEnabled = storedBoolean(defaults_, kDeepSeekThinkingEnabled, true);
    const auto effort = defaults_.stringValue(kDeepSeekThinkingEffort) == std::optional<std::string>("max")
                            ? DeepSeekThinkingEffort::max
                            : DeepSeekThinkingEffort::high;
    return {isEnabled, effort};
}

bool VendorMigration::legacyQwenThinkingEnabled() const {
    return storedBoolean(defaults_, kQwenThinkingEnabled, false);
}

bool VendorMigration::migrateLegacyKeysIfNeeded() {
    if (defaults_.boolValue(kLegacyMigratedKey).value_or(false)) return true;
    const LLMVendor vendor = LLMConfigurationStore::currentVendor(defaults_);

    if (const auto flatKey = nonBlankText(kFlatAPIKey)) {
        const auto legacy = keychain_.readLegacyAPIKey(vendor);
        if (!legacy) return false;
        if (!legacy.value()) {
            const auto stored = keychain_.readProfile(vendor);
            if (!stored) return false;
            LLMProviderProfile profile = stored.value().value_or(LLMProviderProfile{});
            profile.apiKey = *flatKey;
            if (!keychain_.saveProfile(profile, vendor)) return false;
        }
    }
    if (const auto flatModel = nonBlankText(kFlatModel); flatModel && !defaults_.stringValue(vendorModelKey(vendor))) {
        defaults_.set(vendorModelKey(vendor), *flatModel);
    }
    if (const auto flatBaseURL = nonBlankText(kFlatBaseURL);
        flatBaseURL && !defaults_.stringValue(vendorBaseURLKey(vendor))) {
        defaults_.set(vendorBaseURLKey(vendor), *flatBaseURL);
    }
    defaults_.remove(kFlatAPIKey);
    defaults_.set(kLegacyMigratedKey, true);
    return true;
}

bool VendorMigration::moveIntoProfile(LLMVendor vendor) {
    const auto stored = keychain_.readProfile(vendor);
    if (!stored) return false;
    const auto legacyKey = keychain_.readLegacyAPIKey(vendor);
    if (!legacyKey) return false;

    LLMProviderProfile profile = stored.value().value_or(LLMProviderProfile{});
    if (profile.apiKey.empty() && legacyKey.value() && !legacyKey.value()->empty()) profile.apiKey = *legacyKey.value();
    if (const auto model = nonBlankText(vendorModelKey(vendor)); profile.model.empty() && model) profile.model = *model;
    if (const auto baseURL = nonBlankText(vendorBaseURLKey(vendor)); profile.baseURL.empty() && baseURL) {
        profile.baseURL = *baseURL;
    }
    const VendorThinking thinking = vendorFacts(vendor).thinking;
    if (thinking == VendorThinking::deepSeek && !profile.deepSeekThinking) {
        profile.deepSeekThinking = legacyDeepSeekThinking();
    }
    if (thinking == VendorThinking::qwen && !profile.qwenThinking) {
        profile.qwenThinking = QwenThinkingSettings{legacyQwenThinkingEnabled()};
    }
    return profile.isEmpty() || keychain_.saveProfile(profile, vendor).hasValue();
}

void VendorMigration::migrateToGroupedStorageIfNeeded() {
    if (defaults_.boolValue(kGroupedStorageMigratedKey).value_or(false)) return;
    for (const LLMVendor vendor : allLLMVendors) {
        if (!moveIntoProfile(vendor)) return;
        (void)keychain_.deleteLegacyAPIKey(vendor);  // the key now lives in the profile
        defaults_.remove(vendorModelKey(vendor));
        defaults_.remove(vendorBaseURLKey(vendor));
    }
    for (const auto key :
         {kFlatModel, kFlatBaseURL, kDeepSeekThinkingEnabled, kDeepSeekThinkingEffort, kQwenThinkingEnabled}) {
        defaults_.remove(key);
    }
    defaults_.set(kGroupedStorageMigratedKey, true);
}

}  // namespace pimo
