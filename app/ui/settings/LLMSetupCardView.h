#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app/agent/vendor/LLMVendor.h"
#include "app/ui/settings/ClearableCredentialField.h"
#include "app/ui/settings/ClearableFormField.h"
#include "app/ui/settings/DeepSeekThinkingSettingsView.h"
#include "app/ui/settings/LLMModelInputRow.h"
#include "app/ui/settings/LLMSetupCardViewModel.h"
#include "app/ui/settings/QwenThinkingSettingsView.h"

namespace pimo {

// The rows of the settings window's "AI 配置" section over the card model: the "服务商" picker, the
// API key, the model (a preset row, or base URL and model id for a custom endpoint), the thinking
// options of DeepSeek and Qwen, the keyring's message when a write failed, and "保存 AI 配置",
// enabled exactly when the card can be saved. Saving is the window's: the button asks for it.
class LLMSetupCardView final : public QWidget {
    Q_OBJECT
public:
    explicit LLMSetupCardView(LLMSetupCardViewModel& model, QWidget* parent = nullptr);

    // The picker's label of a vendor ("豆包 (Ark)").
    static QString vendorLabel(LLMVendor vendor);
    // The key field's placeholder for a vendor: "API Key（" + the vendor's hint + "）".
    static QString apiKeyPlaceholder(LLMVendor vendor);

    QComboBox& vendorPicker() { return *vendorPicker_; }
    ClearableCredentialField& apiKeyField() { return *apiKeyField_; }
    LLMModelInputRow& modelRow() { return *modelRow_; }
    ClearableFormField& customBaseURLField() { return *customBaseURLField_; }
    ClearableFormField& customModelField() { return *customModelField_; }
    DeepSeekThinkingSettingsView& deepSeekThinking() { return *deepSeekThinking_; }
    QwenThinkingSettingsView& qwenThinking() { return *qwenThinking_; }
    QLabel& errorText() { return *errorText_; }
    QPushButton& saveButton() { return *saveButton_; }

Q_SIGNALS:
    void saveRequested();

private:
    void showVendor();
    void showModelOptions();
    void showStoreError();

    LLMSetupCardViewModel& model_;
    QComboBox* vendorPicker_;
    ClearableCredentialField* apiKeyField_;
    LLMModelInputRow* modelRow_;
    ClearableFormField* customBaseURLField_;
    ClearableFormField* customModelField_;
    DeepSeekThinkingSettingsView* deepSeekThinking_;
    QwenThinkingSettingsView* qwenThinking_;
    QLabel* errorText_;
    QPushButton* saveButton_;
};

}  // namespace pimo
