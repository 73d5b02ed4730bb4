#pragma once

#include <QObject>
#include <optional>
#include <string>

#include "app/agent/vendor/DeepSeekThinkingSettings.h"
#include "app/agent/vendor/LLMConfigurationStore.h"
#include "app/agent/vendor/LLMVendor.h"
#include "platform/Error.h"

namespace pimo {

// The fields of the settings window's AI configuration card, for one vendor at a time. Each vendor
// keeps its own stored draft: switching the vendor stores what was typed for the one left (without
// a save) and shows the stored draft of the new one; the thinking switches of DeepSeek and Qwen are
// stored the moment they change. Everything else reaches the store only through a save.
//
// Every setter announces its field, also when the value stays the same. Side effects never run
// while applyDraft copies a stored draft into the fields. When the keyring refuses a write, the
// field that asked for it returns to its stored value, the store's message is published as
// storeError and nothing else changes; the next write that succeeds clears it.
//
// Main thread only; the store's calls run synchronously inside the setter that triggers them.
class LLMSetupCardViewModel final : public QObject {
    Q_OBJECT
public:
    using Draft = LLMConfigurationStore::Draft;

    // Loads the stored vendor's draft (see reload) before it returns.
    explicit LLMSetupCardViewModel(LLMConfigurationStore& store, QObject* parent = nullptr);

    LLMVendor vendor() const { return vendor_; }
    const std::string& apiKey() const { return apiKey_; }
    const std::string& modelId() const { return modelId_; }
    const std::string& customBaseURL() const { return customBaseURL_; }
    bool deepSeekThinkingEnabled() const { return deepSeekThinkingEnabled_; }
    DeepSeekThinkingEffort deepSeekThinkingEffort() const { return deepSeekThinkingEffort_; }
    bool qwenThinkingEnabled() const { return qwenThinkingEnabled_; }
    // Whether the key field shows the key in clear; only the field's show/hide button changes it.
    bool isApiKeyVisible() const { return isApiKeyVisible_; }
    const std::optional<std::string>& storeError() const { return storeError_; }

    // A new vendor stores the draft of the old one and shows the new one's stored draft.
    void setVendor(LLMVendor vendor);
    void setApiKey(std::string apiKey);
    void setModelId(std::string modelId);
    void setCustomBaseURL(std::string baseURL);
    // Stored at once while deepseek is the vendor.
    void setDeepSeekThinkingEnabled(bool enabled);
    void setDeepSeekThinkingEffort(DeepSeekThinkingEffort effort);
    // Stored at once while qwen is the vendor.
    void setQwenThinkingEnabled(bool enabled);
    void setApiKeyVisible(bool visible);

    // Runs the storage migrations and shows the stored vendor's draft with its default model.
    void reload();
    // Copies `draft` into the fields without any side effect.
    void applyDraft(const Draft& draft);
    // The fields as a draft of the current vendor (key trimmed); stores nothing.
    Draft makeDraft() const;
    // True when the trimmed key and model are not empty, and for custom the trimmed base URL too.
    bool canSave() const;

    // Publishes the message of a store write that failed, or clears it.
    void setStoreError(std::optional<std::string> message);

Q_SIGNALS:
    void vendorChanged();
    void apiKeyChanged();
    void modelIdChanged();
    void customBaseURLChanged();
    void deepSeekThinkingEnabledChanged();
    void deepSeekThinkingEffortChanged();
    void qwenThinkingEnabledChanged();
    void apiKeyVisibleChanged();
    void storeErrorChanged();

private:
    Draft makeDraft(LLMVendor provider) const;
    void switchVendor(LLMVendor from, LLMVendor to);
    bool storeDeepSeekThinking();
    // Publishes the outcome of a store write as storeError; true when it succeeded.
    bool settleWrite(const platform::Expected<void>& written);

    LLMConfigurationStore& store_;
    LLMVendor vendor_ = LLMVendor::deepseek;
    std::string apiKey_;
    std::string modelId_ = "deepseek-v4-flash";
    std::string customBaseURL_;
    bool deepSeekThinkingEnabled_ = true;
    DeepSeekThinkingEffort deepSeekThinkingEffort_ = DeepSeekThinkingEffort::high;
    bool qwenThinkingEnabled_ = false;
    bool isApiKeyVisible_ = false;
    std::optional<std::string> storeError_;
    bool isApplyingDraft_ = false;
};

}  // namespace pimo
