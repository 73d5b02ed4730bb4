/*
 * Builds the sheet's sections around the model; each control writes into the model only through a
 * setter on a user signal, and refresh redraws every control from the model after each changed
 * signal. Refresh sets the pickers and time edits with their signals blocked, so a redraw never
 * writes back into the model. The name and prompt fields are filled once from the task and never
 * rewritten, so for those texts the widgets lead and the model follows. Saving checks canSave
 * again, passes finishedTask to the callback, then accepts, which closes and deletes the sheet.
 */
#include "app/ui/settings/ScheduleTaskEditSheet.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>

#include "app/ui/kit/StyledLabel.h"
#include "app/ui/kit/SymbolIcon.h"
#include "app/ui/settings/FormSection.h"
#include "app/ui/settings/TitleBar.h"
#include "platform/views/ColorRole.h"
#include "platform/views/TextStyle.h"

namespace pimo {

using platform::applyTextStyle;
using platform::ColorRole;
using platform::TextStyle;

namespace {

using TimeOfDay = ScheduleEditorModel::TimeOfDay;

// Index 0 is Sunday, so index i stands for weekday i + 1, as in setWeeklyDay's 1 = Sunday.
constexpr std::array<const char*, 7> kWeekdayNames{"周日", "周一", "周二", "周三", "周四", "周五", "周六"};

// The time a picker shows; none for values no clock shows, which the picker then leaves alone.
QTime clockTimeOf(TimeOfDay time) {
    // A loaded 24:00 or a minute of 60 yields an invalid QTime.
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59) return {};
    return QTime(static_cast<int>(time.hour), static_cast<int>(time.minute));
}

void showTime(QTimeEdit& edit, TimeOfDay time) {
    const QTime shown = clockTimeOf(time);
    // An invalid time leaves the edit showing whatever it showed before. The blocker keeps setTime
    // from calling the model's setter, which would emit changed and enter refresh again.
    if (!shown.isValid() || edit.time() == shown) return;
    const QSignalBlocker blocker(&edit);
    edit.setTime(shown);
}

}  // namespace

ScheduleTaskEditSheet::ScheduleTaskEditSheet(ScheduledTask task, SaveCallback onSave, QWidget* parent)
    : QDialog(parent), model_(std::move(task)), onSave_(std::move(onSave)) {
    setObjectName(QStringLiteral("scheduleEditor"));
    // The sheet deletes itself on close, so a caller must not keep its pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(420, 420);
    auto* form = new QVBoxLayout;
    form->setContentsMargins(16, 8, 16, 16);
    form->setSpacing(16);
    // All sections must exist before the connect and refresh below, as refresh dereferences every
    // widget pointer they set. The title bar is made after the form yet placed above it.
    form->addWidget(makeBasicSection());
    form->addWidget(makeTriggerSection());
    form->addWidget(makePreviewSection());
    form->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeTitleBar());
    layout->addLayout(form, 1);

    // Every model change, including those the widgets cause, ends in one full refresh.
    connect(&model_, &ScheduleEditorModel::changed, this, &ScheduleTaskEditSheet::refresh);
    // The first fill selects the kind, hides the other kinds' rows and sets the title and preview
    // before the sheet is shown.
    refresh();
}

QWidget* ScheduleTaskEditSheet::makeTitleBar() {
    auto* bar = new TitleBar(QStringLiteral("取消"), {}, QStringLiteral("保存"), this);
    cancelButton_ = &bar->leadingButton();
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    saveButton_ = bar->trailingButton();
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    title_ = &bar->title();
    // Rejecting never calls onSave_, so the edits are dropped.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton_, &QPushButton::clicked, this, &ScheduleTaskEditSheet::save);
    return bar;
}

QWidget* ScheduleTaskEditSheet::makeBasicSection() {
    auto* section = new FormSection(QStringLiteral("基本信息"), {}, this);
    nameField_ = new QLineEdit(QString::fromStdString(model_.task().name));
    nameField_->setObjectName(QStringLiteral("nameField"));
    section->addRow(new FormRow(QStringLiteral("任务名称"), nameField_));
    nameField_->setMinimumWidth(220);

    auto* promptGroup = new QWidget;
    auto* caption =
        styledLabel(QStringLiteral("执行指令"), "promptCaption", TextStyle::Caption, ColorRole::Secondary, promptGroup);
    promptEditor_ = new QPlainTextEdit(QString::fromStdString(model_.task().prompt), promptGroup);
    promptEditor_->setObjectName(QStringLiteral("promptEditor"));
    promptEditor_->setMinimumHeight(80);
    applyTextStyle(*promptEditor_, TextStyle::Callout);
    promptEditor_->setFrameShape(QFrame::NoFrame);
    promptEditor_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: rgba(0, 0, 0, 10); border-radius: 6px; padding: 4px; }"));
    auto* group = new QVBoxLayout(promptGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(4);
    group->addWidget(caption);
    group->addWidget(promptEditor_);
    section->addRow(promptGroup);

    // textEdited fires only on user edits, never on a programmatic setText.
    connect(nameField_, &QLineEdit::textEdited, this,
            [this](const QString& name) { model_.setName(name.toStdString()); });
    // textChanged also fires on programmatic changes; the initial text was set at construction,
    // before this connect, so it does not reach the model.
    connect(promptEditor_, &QPlainTextEdit::textChanged, this,
            [this] { model_.setPrompt(promptEditor_->toPlainText().toStdString()); });
    return section;
}

QTimeEdit* ScheduleTaskEditSheet::makeTimeEdit(const char* name,
                                               void (ScheduleEditorModel::*setter)(ScheduleEditorModel::TimeOfDay)) {
    auto* edit = new QTimeEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    // timeChanged also fires on setTime, which is why showTime blocks signals around its own
    // setTime.
    connect(edit, &QTimeEdit::timeChanged, this, [this, setter](QTime time) {
        (model_.*setter)({time.hour(), time.minute()});
    });
    return edit;
}

QWidget* ScheduleTaskEditSheet::makeTriggerSection() {
    auto* section = new FormSection(QStringLiteral("执行时间"), {}, this);
    kindPicker_ = new QComboBox;
    kindPicker_->setObjectName(QStringLiteral("kindPicker"));
    // The item data is the enum's int value, so findData in refresh and the cast back in the
    // activated handler match each other whatever the table's order.
    for (const auto& entry : RawValues<ScheduleKind>::table) {
        kindPicker_->addItem(QString::fromUtf8(entry.raw.data(), static_cast<qsizetype>(entry.raw.size())),
                             static_cast<int>(entry.value));
    }
    section->addRow(new FormRow(QStringLiteral("触发方式"), kindPicker_));

    dailyTimeEdit_ = makeTimeEdit("dailyTimeEdit", &ScheduleEditorModel::setDailyTime);
    dailyTimeRow_ = static_cast<FormRow*>(section->addRow(new FormRow(QStringLiteral("时刻"), dailyTimeEdit_)));
    weekdayPicker_ = new QComboBox;
    weekdayPicker_->setObjectName(QStringLiteral("weekdayPicker"));
    for (std::size_t day = 0; day < kWeekdayNames.size(); ++day) {
        // The data is day + 1, so "周日" carries 1.
        weekdayPicker_->addItem(QString::fromUtf8(kWeekdayNames[day]), static_cast<int>(day + 1));
    }
    weekdayRow_ = static_cast<FormRow*>(section->addRow(new FormRow(QStringLiteral("星期"), weekdayPicker_)));
    weeklyTimeEdit_ = makeTimeEdit("weeklyTimeEdit", &ScheduleEditorModel::setWeeklyTime);
    weeklyTimeRow_ = static_cast<FormRow*>(section->addRow(new FormRow(QStringLiteral("时刻"), weeklyTimeEdit_)));
    intervalStepper_ = new IntervalStepper(model_);
    intervalStepper_->setObjectName(QStringLiteral("intervalStepper"));
    section->addRow(intervalStepper_);

    // activated fires only on a user's choice, not when refresh sets the index.
    connect(kindPicker_, &QComboBox::activated, this,
            [this](int index) { model_.setKind(static_cast<ScheduleKind>(kindPicker_->itemData(index).toInt())); });
    connect(weekdayPicker_, &QComboBox::activated, this,
            [this](int index) { model_.setWeeklyDay(weekdayPicker_->itemData(index).toInt()); });
    return section;
}

QWidget* ScheduleTaskEditSheet::makePreviewSection() {
    auto* section = new FormSection(QStringLiteral("预览"), {}, this);
    auto* row = new QWidget;
    auto* clock = new QLabel(row);
    SymbolIcon::show(*clock, QStringLiteral("clock"), 14, ColorRole::Secondary);
    previewText_ = styledLabel({}, "previewText", TextStyle::Body, ColorRole::Secondary, row);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(clock);
    layout->addWidget(previewText_, 1);
    section->addRow(row);
    return section;
}

// The controls follow the model; a value no control can show (weekday 9, an interval of 3) is shown
// as nothing selected or as it is, and stays in the model until the user picks another.
void ScheduleTaskEditSheet::refresh() {
    const ScheduleKind kind = model_.kind();
    title_->setText(model_.title());
    setWindowTitle(model_.title());
    // The button follows canSave; save checks again because it is public and can be called while
    // the button is disabled.
    saveButton_->setEnabled(model_.canSave());
    {
        const QSignalBlocker blocker(kindPicker_);
        // findData gives -1 for a kind missing from the table, which leaves nothing selected.
        kindPicker_->setCurrentIndex(kindPicker_->findData(static_cast<int>(kind)));
    }
    // Hidden rows keep their values, so switching back shows them unchanged.
    dailyTimeRow_->setVisible(kind == ScheduleKind::daily);
    weekdayRow_->setVisible(kind == ScheduleKind::weekly);
    weeklyTimeRow_->setVisible(kind == ScheduleKind::weekly);
    intervalStepper_->setVisible(kind == ScheduleKind::interval);
    showTime(*dailyTimeEdit_, model_.dailyTime());
    showTime(*weeklyTimeEdit_, model_.weeklyTime());
    {
        const QSignalBlocker blocker(weekdayPicker_);
        const std::int64_t weekday = model_.weeklyDay();
        const bool listed = weekday >= 1 && weekday <= static_cast<std::int64_t>(kWeekdayNames.size());
        // Weekday 1 selects index 0 ("周日"), weekday 7 index 6; weekday 9 is not listed and gives
        // -1, an empty picker.
        weekdayPicker_->setCurrentIndex(listed ? static_cast<int>(weekday - 1) : -1);
    }
    intervalStepper_->refresh();
    // The preview comes from makeSchedule, so it shows only the chosen kind, with loaded
    // out-of-range values as they are.
    previewText_->setText(QString::fromStdString(model_.makeSchedule().displayText()));
}

void ScheduleTaskEditSheet::save() {
    if (!model_.canSave()) return;
    // With no callback set, the sheet still closes, and the task goes nowhere.
    if (onSave_) onSave_(model_.finishedTask());
    accept();
}

}  // namespace pimo
