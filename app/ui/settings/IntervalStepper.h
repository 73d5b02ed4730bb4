#pragma once

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "app/ui/settings/ScheduleEditorModel.h"

namespace pimo {

// The interval row of the schedule editor: "每 N 分钟" with a minus and a plus button, each press
// five minutes less or more within 5…1440. It shows the model's value as it is until a press, so a
// stored interval outside the range or off the five-minute steps is not changed by opening it.
class IntervalStepper final : public QWidget {
    Q_OBJECT
public:
    explicit IntervalStepper(ScheduleEditorModel& model, QWidget* parent = nullptr);

    QLabel& label() { return *label_; }
    QToolButton& downButton() { return *downButton_; }
    QToolButton& upButton() { return *upButton_; }

    void refresh();

private:
    ScheduleEditorModel& model_;
    QLabel* label_;
    QToolButton* downButton_;
    QToolButton* upButton_;
};

}  // namespace pimo
