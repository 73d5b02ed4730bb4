#pragma once

#include <QWidget>

#include "app/ui/settings/Binding.h"
#include "app/ui/settings/ThinkingSwitch.h"

namespace pimo {

// Qwen's thinking option: the "思考模式" switch alone (Qwen has no effort choice).
class QwenThinkingSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit QwenThinkingSettingsView(Binding<bool> thinkingEnabled, QWidget* parent = nullptr);

    ThinkingSwitch& thinkingSwitch() { return *switch_; }

private:
    ThinkingSwitch* switch_;
};

}  // namespace pimo
