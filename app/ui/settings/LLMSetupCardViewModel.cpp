/*
 * Holds the card's fields and sends a few changes straight to LLMConfigurationStore: vendor
 * switches and the thinking switches are written at once, with the outcome published through
 * settleWrite and storeError. isApplyingDraft_ marks a copy from a stored draft, and while it is
 * set the setters only assign and announce. A write that fails puts back the field's previous
 * value and announces it again.
 */
#include "app/ui/settings/LLMSetupCardViewModel.h"

#include <utility>

#include "corvane/base/Text.h"

namespace pimo {

using corvane::text::trimWhitespaceAndNewlines;

LLMSetupCardViewModel::LLMSetupCardViewModel(LLMConfigurationStore& store, QObject* parent)
    : QObject(parent), store_(store) {
    reload();
}

void LLMSetupCardViewModel::setVendor(LLMVendor vendor) {
    // The new value is set and announced before the switch, so makeDraft(from) must be given the
    // old vendor explicitly. Example: going from deepseek to qwen sets vendor_ to qwen, then
    // stores the typed fields as deepseek's draft.
    const LLMVendor old = std::exchange(vendor_, vendor);
    Q_EMIT vendorChanged();
    if (isApplyingDraft_ || vendor == old) return;
    switchVendor(old, vendor);
}

void LLMSetupCardViewModel::switchVendor(LLMVendor from, LLMVendor to) {
    // On failure only the vendor is reverted; the fields still hold what was typed for it. On
    // success the returned draft is applied, and its setVendor call does not recurse because the
    // guard is set.
    auto switched = store_.switchVendor(makeDraft(from), to);
    if (!switched) {
        setStoreError(switched.error().localizedDescription);
        vendor_ = from;
        Q_EMIT vendorChanged();
        return;
    }
    setStoreError(std::nullopt);
    applyDraft(switched.value());
}

void LLMSetupCardViewModel::setApiKey(std::string apiKey) {
    apiKey_ = std::move(apiKey);
    Q_EMIT apiKeyChanged();
}

void LLMSetupCardViewModel::setModelId(std::string modelId) {
    modelId_ = std::move(modelId);
    Q_EMIT modelIdChanged();
}

void LLMSetupCardViewModel::setCustomBaseURL(std::string baseURL) {
    customBaseURL_ = std::move(baseURL);
    Q_EMIT customBaseURLChanged();
}

void LLMSetupCardViewModel::setDeepSeekThinkingEnabled(bool enabled) {
    const bool old = std::exchange(deepSeekThinkingEnabled_, enabled);
    Q_EMIT deepSeekThinkingEnabledChanged();
    // For another vendor the value only stays in the field; it reaches the store later through
    // makeDraft.
    if (isApplyingDraft_ || vendor_ != LLMVendor::deepseek) return;
    if (storeDeepSeekThinking()) return;
    deepSeekThinkingEnabled_ = old;
    Q_EMIT deepSeekThinkingEnabledChanged();
}

void LLMSetupCardViewModel::setDeepSeekThinkingEffort(DeepSeekThinkingEffort effort) {
    const DeepSeekThinkingEffort old = std::exchange(deepSeekThinkingEffort_, effort);
    Q_EMIT deepSeekThinkingEffortChanged();
    if (isApplyingDraft_ || vendor_ != LLMVendor::deepseek) return;
    if (storeDeepSeekThinking()) return;
    deepSeekThinkingEffort_ = old;
    Q_EMIT deepSeekThinkingEffortChanged();
}

bool LLMSetupCardViewModel::storeDeepSeekThinking() {
    // Both DeepSeek values are sent together, so changing one writes the other as it currently
    // stands.
    return settleWrite(store_.saveDeepSeekThinking({deepSeekThinkingEnabled_, deepSeekThinkingEffort_}));
}

void LLMSetupCardViewModel::setQwenThinkingEnabled(bool enabled) {
    const bool old = std::exchange(qwenThinkingEnabled_, enabled);
    Q_EMIT qwenThinkingEnabledChanged();
    if (isApplyingDraft_ || vendor_ != LLMVendor::qwen) return;
    // Qwen has a single value, so the new value is written directly without a helper.
    if (settleWrite(store_.saveQwenThinking(enabled))) return;
    qwenThinkingEnabled_ = old;
    Q_EMIT qwenThinkingEnabledChanged();
}

void LLMSetupCardViewModel::setApiKeyVisible(bool visible) {
    isApiKeyVisible_ = visible;
    Q_EMIT apiKeyVisibleChanged();
}

void LLMSetupCardViewModel::reload() { applyDraft(store_.currentDraft()); }

void LLMSetupCardViewModel::applyDraft(const Draft& draft) {
    // Restores the earlier flag rather than false, so a call made while a draft is already being
    // applied leaves the guard set.
    const bool wasApplying = std::exchange(isApplyingDraft_, true);
    // The vendor goes first, so the view's showVendor runs with the old model id; the setModelId
    // call below then refreshes the presets.
    setVendor(draft.provider);
    setApiKey(draft.apiKey);
    setModelId(draft.model);
    setCustomBaseURL(draft.baseURL);
    setDeepSeekThinkingEnabled(draft.deepSeekThinking.isEnabled);
    setDeepSeekThinkingEffort(draft.deepSeekThinking.effort);
    setQwenThinkingEnabled(draft.qwenThinking.isEnabled);
    isApplyingDraft_ = wasApplying;
}

LLMSetupCardViewModel::Draft LLMSetupCardViewModel::makeDraft() const { return makeDraft(vendor_); }

LLMSetupCardViewModel::Draft LLMSetupCardViewModel::makeDraft(LLMVendor provider) const {
    Draft draft;
    draft.provider = provider;
    // Only the key is trimmed; the model id and base URL go out as typed.
    draft.apiKey = trimWhitespaceAndNewlines(apiKey_);
    draft.model = modelId_;
    draft.baseURL = customBaseURL_;
    draft.deepSeekThinking = {deepSeekThinkingEnabled_, deepSeekThinkingEffort_};
    draft.qwenThinking = {qwenThinkingEnabled_};
    return draft;
}

bool LLMSetupCardViewModel::canSave() const {
    // Example: a key of " \n" trims to empty and makes the card unsavable. A base URL is only
    // required for custom, and other vendors ignore it.
    if (trimWhitespaceAndNewlines(apiKey_).empty() || trimWhitespaceAndNewlines(modelId_).empty()) return false;
    return vendor_ != LLMVendor::custom || !trimWhitespaceAndNewlines(customBaseURL_).empty();
}

void LLMSetupCardViewModel::setStoreError(std::optional<std::string> message) {
    // Unlike the field setters, an unchanged message is not announced again.
    if (storeError_ == message) return;
    storeError_ = std::move(message);
    Q_EMIT storeErrorChanged();
}

bool LLMSetupCardViewModel::settleWrite(const platform::Expected<void>& written) {
    // A success clears any earlier message.
    setStoreError(written ? std::nullopt : std::optional<std::string>(written.error().localizedDescription));
    return written.hasValue();
}

}  // namespace pimo
