/*
 * Shows a bound boolean flag as a labeled checkbox row and writes the user's clicks back through
 * the binding. Clicks and owner notifications both end in refresh, which re-reads the flag, shows
 * it and announces it.
 */
#include "app/ui/settings/ThinkingSwitch.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pimo {

ThinkingSwitch::ThinkingSwitch(Binding<bool> enabled, QWidget* parent)
    : QWidget(parent), enabled_(std::move(enabled)), toggle_(new QCheckBox(this)) {
    toggle_->setObjectName(QStringLiteral("thinkingSwitch"));
    toggle_->setAccessibleName(QStringLiteral("思考模式"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new FormRow(QStringLiteral("思考模式"), toggle_, this));
    // The flag is read back after the set, so the box shows what the binding kept rather than what
    // was clicked.
    connect(toggle_, &QCheckBox::clicked, this, [this](bool checked) {
        enabled_.set(checked);
        refresh();
    });
    if (enabled_.observe) enabled_.observe(this, [this] { refresh(); });
    refresh();
}

void ThinkingSwitch::refresh() {
    const bool enabled = enabled_.get();
    {
        // The blocker hides this programmatic change from the checkbox's own signals;
        // shownValueChanged is the one notice.
        const QSignalBlocker blocker(toggle_);
        toggle_->setChecked(enabled);
    }
    Q_EMIT shownValueChanged(enabled);
}

}  // namespace pimo
