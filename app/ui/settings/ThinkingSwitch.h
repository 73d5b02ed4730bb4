#pragma once

#include <QCheckBox>
#include <QWidget>

#include "app/ui/settings/Binding.h"
#include "app/ui/settings/FormRow.h"

namespace pimo {

// The "思考模式" switch row of a vendor's thinking options, bound to its flag.
class ThinkingSwitch final : public QWidget {
    Q_OBJECT
public:
    explicit ThinkingSwitch(Binding<bool> enabled, QWidget* parent = nullptr);

    QCheckBox& toggle() { return *toggle_; }
    // Shows the bound flag again (the owner's observe does this on every change).
    void refresh();

Q_SIGNALS:
    // After every change of the shown flag, by the user or the owner.
    void shownValueChanged(bool enabled);

private:
    Binding<bool> enabled_;
    QCheckBox* toggle_;
};

}  // namespace pimo
