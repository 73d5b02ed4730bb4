#pragma once

#include <QComboBox>
#include <QWidget>

#include "app/agent/vendor/DeepSeekThinkingSettings.h"
#include "app/ui/settings/Binding.h"
#include "app/ui/settings/FormRow.h"
#include "app/ui/settings/ThinkingSwitch.h"

namespace pimo {

// DeepSeek's thinking options: the "思考模式" switch and, only while it is on, the "思考强度"
// picker with "高 (high)" and "最高 (max)".
class DeepSeekThinkingSettingsView final : public QWidget {
    Q_OBJECT
public:
    DeepSeekThinkingSettingsView(Binding<bool> thinkingEnabled, Binding<DeepSeekThinkingEffort> thinkingEffort,
                                 QWidget* parent = nullptr);

    ThinkingSwitch& thinkingSwitch() { return *switch_; }
    FormRow& effortRow() { return *effortRow_; }
    QComboBox& effortPicker() { return *effortPicker_; }

private:
    void showEffort();

    Binding<DeepSeekThinkingEffort> thinkingEffort_;
    ThinkingSwitch* switch_;
    QComboBox* effortPicker_;
    FormRow* effortRow_;
};

}  // namespace pimo
