/*
 * Shows the model's interval and forwards minus and plus presses to the model's stepInterval,
 * enabling each button by the model's own step checks. refresh reads everything back from the
 * model, and the presses here do not call it, so the owner of the model must call refresh after a
 * change for the label and the buttons to follow.
 */
#include "app/ui/settings/IntervalStepper.h"

#include <QHBoxLayout>

namespace pimo {

IntervalStepper::IntervalStepper(ScheduleEditorModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      label_(new QLabel(this)),
      downButton_(new QToolButton(this)),
      upButton_(new QToolButton(this)) {
    label_->setObjectName(QStringLiteral("intervalLabel"));
    downButton_->setObjectName(QStringLiteral("intervalDownButton"));
    downButton_->setText(QStringLiteral("−"));
    downButton_->setAccessibleName(QStringLiteral("减少"));
    upButton_->setObjectName(QStringLiteral("intervalUpButton"));
    upButton_->setText(QStringLiteral("+"));
    upButton_->setAccessibleName(QStringLiteral("增加"));
    // A fixed width keeps both buttons the same size whatever glyph each shows.
    for (QToolButton* button : {downButton_, upButton_}) button->setFixedWidth(28);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(label_);
    layout->addStretch(1);
    layout->addWidget(downButton_);
    layout->addWidget(upButton_);

    connect(downButton_, &QToolButton::clicked, this, [this] { model_.stepInterval(-1); });
    connect(upButton_, &QToolButton::clicked, this, [this] { model_.stepInterval(+1); });
    refresh();
}

void IntervalStepper::refresh() {
    // Shows intervalMinutes exactly as the model returns it, with no rounding to the five-minute
    // steps.
    label_->setText(QStringLiteral("每 %1 分钟").arg(model_.intervalMinutes()));
    downButton_->setEnabled(model_.canStepIntervalDown());
    upButton_->setEnabled(model_.canStepIntervalUp());
}

}  // namespace pimo
