#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/vendor/DeepSeekThinkingSettings.h"
#include "app/agent/vendor/LLMProfileKeychain.h"
#include "app/agent/vendor/LLMProviderProfile.h"
#include "app/agent/vendor/LLMVendor.h"
#include "app/agent/vendor/QwenThinkingSettings.h"
#include "corvane/base/Clock.h"
#include "corvane/runtime/LLMConfig.h"
#include "corvane/runtime/LLMProviderConfig.h"
#include "platform/Expected.h"

namespace corvane {
class AgentContext;
class Error;
class LLMClient;
}  // namespace corvane

namespace pimo::platform {
class DefaultsStore;
class NotificationCenter;
class SecretStore;
}  // namespace pimo::platform

namespace pimo {

// The user's LLM vendor settings: the chosen vendor in the defaults store ("llm_provider") and one
// profile per vendor in the keyring, from which the agent's request and connection settings are
// built. Every call reads the defaults again and the profiles through the keychain's cache, which
// each save and removal made here refreshes, so a change made by one caller is seen by the next
// read and the keyring is asked once per change. Each announced change is the notification
// llmConfigDidChange (object: the provider configuration it describes), posted on the application's
// notification centre on the saving thread (the main thread in the application).
//
// Reads never fail: a keyring that cannot be asked reads as "nothing stored". Saves return the
// keyring's Error instead, with a message for the user, and then change nothing else (the chosen
// vendor stays, no notification goes out). API keys go to the keyring only, never to the
// defaults file or a log.
class LLMConfigurationStore final {
public:
    // The editable settings of one vendor, as the settings window shows them.
    struct Draft {
        LLMVendor provider = LLMVendor::deepseek;
        std::string apiKey;
        std::string model;
        std::string baseURL;
        DeepSeekThinkingSettings deepSeekThinking;  // meaningful for deepseek only
        QwenThinkingSettings qwenThinking;          // meaningful for qwen only

        bool operator==(const Draft&) const = default;
    };

    static constexpr std::string_view kProviderKey = "llm_provider";

    LLMConfigurationStore(platform::SecretStore& secrets, platform::DefaultsStore& defaults,
                          platform::NotificationCenter& notifications);

    // "llm_provider" read as a vendor; deepseek when it is missing or names no vendor.
    static LLMVendor currentVendor(const platform::DefaultsStore& defaults);
    LLMVendor currentVendor() const;

    std::optional<LLMProviderProfile> loadProfile(LLMVendor vendor) const;
    platform::Expected<void> saveProfile(const LLMProviderProfile& profile, LLMVendor vendor);

    // The trimmed stored model when not empty; else the vendor's default when `fillDefault` is set
    // (custom has none), or the empty text.
    static std::string defaultModel(std::string_view storedModel, LLMVendor vendor, bool fillDefault);
    Draft loadDraft(LLMVendor vendor, bool fillDefaultModel) const;
    // Runs the storage migrations, then loads the current vendor's draft with its default model.
    // Every reader of the current configuration starts here.
    Draft currentDraft();
    // Whether the current draft has an API key.
    bool isConfigured();

    static corvane::LLMConfig llmConfig(const Draft& draft);
    // The trimmed base URL when not empty; for qwen without one, its compatible-mode endpoint.
    static std::optional<std::string> resolvedBaseURL(std::string_view baseURL, LLMVendor vendor);
    // The connection settings the runtime builds the vendor's client from: the vendor's provider,
    // the trimmed key, the resolved base URL and the trimmed model (the provider's own defaults
    // fill what is absent) and the default retry policy.
    static corvane::LLMProviderConfig providerConfig(const Draft& draft);
    // The vendor's presets, after the current model when that is not one of them.
    static std::vector<std::string> modelOptions(std::string_view currentModel, LLMVendor vendor);
    // What the settings' vendor picker offers: deepseek, ark, qwen and custom, after the given
    // vendor when that is none of them.
    static std::vector<LLMVendor> vendorOptions(LLMVendor current);
    // The trimmed model, or the vendor's default when that is empty (custom stays empty).
    static std::string normalizedModel(std::string_view model, LLMVendor vendor);

    // Stores the draft as its vendor's profile, keeping only that vendor's own thinking options; a
    // draft with nothing to keep removes the vendor's item.
    platform::Expected<void> saveDraft(const Draft& draft);
    // Saves the edited draft, makes `vendor` the current one and returns its draft without a
    // default model. When the save fails nothing is switched.
    platform::Expected<Draft> switchVendor(const Draft& edited, LLMVendor vendor);
    // Stores DeepSeek's thinking options and announces the new settings (llmConfigDidChange with
    // the current draft's providerConfig), when deepseek is the current vendor; otherwise does
    // nothing.
    platform::Expected<void> saveDeepSeekThinking(DeepSeekThinkingSettings settings);
    // Likewise for Qwen, only when "llm_provider" holds exactly "qwen".
    platform::Expected<void> saveQwenThinking(bool isEnabled);
    // The settings window's save: normalises the model, stores the draft, makes its vendor the
    // current one, then posts llmConfigDidChange with the draft's providerConfig and after it
    // pimoHomeFeedShouldRebuild, with no object.
    platform::Expected<void> saveAndApply(Draft draft);

    // Sends `prompt` as one user message, without tools, and returns the answer's text trimmed;
    // on a failure calls `onError` (when given) and returns the empty text. Blocks the caller
    // until the client's stream ends. `clock` dates the message. Cancelling `context` (when given)
    // stops the request: it ends as a failure with AgentError::cancelled.
    static std::string completeSingleTurn(corvane::LLMClient& client, std::string prompt, corvane::LLMConfig config,
                                          const corvane::Clock& clock,
                                          const std::function<void(const corvane::Error&)>& onError = {},
                                          std::shared_ptr<corvane::AgentContext> context = nullptr);

private:
    void announce(const Draft& draft);

    LLMProfileKeychain keychain_;
    platform::DefaultsStore& defaults_;
    platform::NotificationCenter& notifications_;
};

}  // namespace pimo
