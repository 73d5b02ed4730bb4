/*
 * Wraps the bound thinking switch in a margin-free layout, so the view is exactly the switch.
 */
#include "app/ui/settings/QwenThinkingSettingsView.h"

#include <QVBoxLayout>

namespace pimo {

QwenThinkingSettingsView::QwenThinkingSettingsView(Binding<bool> thinkingEnabled, QWidget* parent)
    : QWidget(parent), switch_(new ThinkingSwitch(std::move(thinkingEnabled), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(switch_);
}

}  // namespace pimo
