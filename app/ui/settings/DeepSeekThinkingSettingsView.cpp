/*
 * Lays out a thinking switch above an effort picker row and keeps the picker on the bound effort.
 * A user's choice is written through set, and showEffort selects the entry whose item data equals
 * the bound value. The effort row follows the switch's shown value, so it hides whenever the
 * switch shows off.
 */
#include "app/ui/settings/DeepSeekThinkingSettingsView.h"

#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>

namespace pimo {

namespace {

struct EffortOption {
    DeepSeekThinkingEffort effort;
    const char* text;
};

// Picker order: each combo-box index maps back into this array, so the items must be added from it
// alone and in this order.
constexpr std::array<EffortOption, 2> kEffortOptions{{
    {DeepSeekThinkingEffort::high, "高 (high)"},
    {DeepSeekThinkingEffort::max, "最高 (max)"},
}};

}  // namespace

DeepSeekThinkingSettingsView::DeepSeekThinkingSettingsView(Binding<bool> thinkingEnabled,
                                                           Binding<DeepSeekThinkingEffort> thinkingEffort,
                                                           QWidget* parent)
    : QWidget(parent),
      thinkingEffort_(std::move(thinkingEffort)),
      switch_(new ThinkingSwitch(std::move(thinkingEnabled), this)),
      effortPicker_(new QComboBox(this)),
      effortRow_(new FormRow(QStringLiteral("思考强度"), effortPicker_, this)) {
    effortPicker_->setObjectName(QStringLiteral("thinkingEffortPicker"));
    for (const EffortOption& option : kEffortOptions) {
        effortPicker_->addItem(QString::fromUtf8(option.text), static_cast<int>(option.effort));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(switch_);
    layout->addWidget(effortRow_);

    connect(effortPicker_, &QComboBox::activated, this, [this](int index) {
        thinkingEffort_.set(kEffortOptions.at(static_cast<std::size_t>(index)).effort);
        showEffort();
    });
    connect(switch_, &ThinkingSwitch::shownValueChanged, effortRow_, [this](bool on) { effortRow_->setVisible(on); });
    if (thinkingEffort_.observe) thinkingEffort_.observe(this, [this] { showEffort(); });
    // Called after the connection above, so any shownValueChanged it emits already reaches the
    // effort row.
    switch_->refresh();
    showEffort();
}

void DeepSeekThinkingSettingsView::showEffort() {
    const QSignalBlocker blocker(effortPicker_);
    // The blocker keeps this programmatic selection from emitting signals; a bound effort missing
    // from the list makes findData return -1, which clears the selection.
    effortPicker_->setCurrentIndex(effortPicker_->findData(static_cast<int>(thinkingEffort_.get())));
}

}  // namespace pimo
