#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <functional>

#include "app/automation/schedule/ScheduledTask.h"
#include "app/ui/settings/FormRow.h"
#include "app/ui/settings/IntervalStepper.h"
#include "app/ui/settings/ScheduleEditorModel.h"

namespace pimo {

// The sheet in which the user creates or edits one timed task: its name, its instruction (the
// prompt the agent runs) and its trigger, daily at a time, weekly on a weekday at a time, or every
// so many minutes, with a preview of the trigger's text. It edits a working copy (see
// ScheduleEditorModel) and stores nothing: "保存" hands the finished task to the caller's callback
// and closes; "取消", Escape or closing the window drops the edits.
//
// A window-modal dialog of its parent, opened without blocking, gone when it closes.
class ScheduleTaskEditSheet final : public QDialog {
    Q_OBJECT
public:
    using SaveCallback = std::function<void(const ScheduledTask&)>;

    ScheduleTaskEditSheet(ScheduledTask task, SaveCallback onSave, QWidget* parent = nullptr);

    ScheduleEditorModel& model() { return model_; }
    QLabel& titleText() { return *title_; }
    QPushButton& cancelButton() { return *cancelButton_; }
    QPushButton& saveButton() { return *saveButton_; }
    QLineEdit& nameField() { return *nameField_; }
    QPlainTextEdit& promptEditor() { return *promptEditor_; }
    QComboBox& kindPicker() { return *kindPicker_; }
    FormRow& dailyTimeRow() { return *dailyTimeRow_; }
    FormRow& weekdayRow() { return *weekdayRow_; }
    FormRow& weeklyTimeRow() { return *weeklyTimeRow_; }
    QTimeEdit& dailyTimeEdit() { return *dailyTimeEdit_; }
    QComboBox& weekdayPicker() { return *weekdayPicker_; }
    QTimeEdit& weeklyTimeEdit() { return *weeklyTimeEdit_; }
    IntervalStepper& intervalStepper() { return *intervalStepper_; }
    QLabel& previewText() { return *previewText_; }

    // The action of "保存"; does nothing while the name or the prompt is blank.
    void save();

private:
    QWidget* makeTitleBar();
    QWidget* makeBasicSection();
    QWidget* makeTriggerSection();
    QWidget* makePreviewSection();
    QTimeEdit* makeTimeEdit(const char* name, void (ScheduleEditorModel::*setter)(ScheduleEditorModel::TimeOfDay));
    void refresh();

    ScheduleEditorModel model_;
    SaveCallback onSave_;
    QLabel* title_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QPlainTextEdit* promptEditor_ = nullptr;
    QComboBox* kindPicker_ = nullptr;
    QTimeEdit* dailyTimeEdit_ = nullptr;
    QComboBox* weekdayPicker_ = nullptr;
    QTimeEdit* weeklyTimeEdit_ = nullptr;
    FormRow* dailyTimeRow_ = nullptr;
    FormRow* weekdayRow_ = nullptr;
    FormRow* weeklyTimeRow_ = nullptr;
    IntervalStepper* intervalStepper_ = nullptr;
    QLabel* previewText_ = nullptr;
};

}  // namespace pimo
