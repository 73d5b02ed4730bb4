/*
 * Places a title label and the given control in one row, with a stretch pushing the control to the
 * trailing edge.
 */
#include "app/ui/settings/FormRow.h"

#include <QHBoxLayout>

namespace pimo {

FormRow::FormRow(const QString& title, QWidget* control, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), control_(control) {
    title_->setObjectName(QStringLiteral("rowTitle"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title_);
    layout->addStretch(1);
    layout->addWidget(control_);
}

}  // namespace pimo
