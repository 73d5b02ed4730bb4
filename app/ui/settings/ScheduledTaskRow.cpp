/*
 * Builds one row's widgets from a snapshot of a task and its running flag; the row keeps no
 * reference to the task, so showing a change means making a new row. Everything the user does
 * leaves the row as a signal: a click or a full press of an edit key gives editRequested, the
 * button runRequested, the switch enabledToggled, and the Delete action deleteRequested. The key
 * handlers share editKeyDown_ so that an edit key's press and its release must both reach the row,
 * and a focus loss in between cancels the press.
 */
#include "app/ui/settings/ScheduledTaskRow.h"

#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "app/ui/kit/ActivityIndicator.h"
#include "app/ui/kit/FocusRing.h"
#include "app/ui/kit/StyledLabel.h"
#include "app/ui/kit/SymbolIcon.h"
#include "platform/DateFormatter.h"
#include "platform/views/LineLimitedLabel.h"
#include "platform/views/TextStyle.h"

namespace pimo {

using platform::applyColorRole;
using platform::applyTextStyle;
using platform::ColorRole;
using platform::TextStyle;

namespace {

// The locale's pattern of an abbreviated date with a short time ("2024年5月6日 15:00").
std::string abbreviatedDateTimePattern() {
    // The default locale's medium date with short time; the unique_ptr owns and deletes the ICU
    // formatter.
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    // If creation yields null or a formatter that is not a SimpleDateFormat, the cast gives null
    // and the fixed pattern is used.
    const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format.get());
    if (!simple) return "yyyy-MM-dd HH:mm";
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    std::string utf8;
    pattern.toUTF8String(utf8);
    return utf8;
}

}  // namespace

ColorRole taskStatusColor(const ScheduledTask& task, bool isRunning) {
    // The order decides: a running task is blue even when it is switched off, and a switched-off
    // task that last failed is faint, not red.
    if (isRunning) return ColorRole::Blue;
    if (!task.isEnabled) return ColorRole::Faint;
    if (task.lastRunFailed) return ColorRole::Red;
    return ColorRole::Green;
}

QString ScheduledTaskRow::lastRunText(corvane::Date date) {
    const platform::DateFormatter formatter(abbreviatedDateTimePattern());
    return QStringLiteral("上次执行：") + QString::fromStdString(formatter.format(date));
}

ScheduledTaskRow::ScheduledTaskRow(const ScheduledTask& task, bool isRunning, QWidget* parent) : QFrame(parent) {
    // The task's id in the object name lets each row be found by its task.
    setObjectName(QStringLiteral("taskRow_") + QString::fromStdString(task.id));
    setAccessibleName(QString::fromStdString(task.name));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The menu's "删除" and the Delete key are one action; a held key deletes one task, not the
    // rows that take the keyboard after it. The menu reads "删除" alone, without the key.
    auto* remove = new QAction(QStringLiteral("删除"), this);
    remove->setObjectName(QStringLiteral("deleteAction"));
    remove->setShortcut(QKeySequence::Delete);
    // Delete acts only while the row itself has the keyboard, not while its button or switch has
    // it.
    remove->setShortcutContext(Qt::WidgetShortcut);
    remove->setShortcutVisibleInContextMenu(false);
    remove->setAutoRepeat(false);
    connect(remove, &QAction::triggered, this, &ScheduledTaskRow::deleteRequested);
    addAction(remove);
    // The context menu lists the row's actions, here only the delete action.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* layout = new QVBoxLayout(this);
    // Room for the ring at the sides; above and below the row keeps its inset of 2.
    layout->setContentsMargins(kFocusRingInset, 2, kFocusRingInset, 2);
    layout->setSpacing(4);
    layout->addWidget(makeFirstLine(task, isRunning));
    detailLine_ = makeDetailLine(task, isRunning);
    // With no detail the row is the first line alone.
    if (detailLine_) layout->addWidget(detailLine_);
}

QWidget* ScheduledTaskRow::makeFirstLine(const ScheduledTask& task, bool isRunning) {
    auto* line = new QWidget(this);
    const ColorRole dotColor = taskStatusColor(task, isRunning);
    statusDot_ = new QLabel(line);
    statusDot_->setObjectName(QStringLiteral("statusDot"));
    SymbolIcon::show(*statusDot_, QStringLiteral("circle.fill"), 8, dotColor);

    nameText_ = new QLabel(QString::fromStdString(task.name), line);
    nameText_->setObjectName(QStringLiteral("taskName"));
    applyTextStyle(*nameText_, TextStyle::Callout, QFont::Medium);
    scheduleText_ = styledLabel(QString::fromStdString(task.schedule.displayText()), "scheduleText", TextStyle::Caption,
                                ColorRole::Secondary, line);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(nameText_);
    texts->addWidget(scheduleText_);

    runNowButton_ = new SymbolButton(QStringLiteral("runNowButton"), QStringLiteral("play.circle"), TextStyle::Body,
                                     isRunning ? ColorRole::Secondary : ColorRole::Blue, line);
    runNowButton_->setToolTip(QStringLiteral("立即执行"));
    runNowButton_->setAccessibleName(QStringLiteral("立即执行"));
    runNowButton_->setEnabled(!isRunning);

    enableSwitch_ = new QCheckBox(line);
    enableSwitch_->setObjectName(QStringLiteral("enableSwitch"));
    enableSwitch_->setAccessibleName(QString::fromStdString(task.name));
    enableSwitch_->setChecked(task.isEnabled);

    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(statusDot_);
    layout->addLayout(texts, 1);
    layout->addWidget(runNowButton_);
    layout->addWidget(enableSwitch_);

    connect(runNowButton_, &QToolButton::clicked, this, &ScheduledTaskRow::runRequested);
    // clicked fires only on user clicks, passing the switch's new state; the box is already
    // toggled when the signal leaves.
    connect(enableSwitch_, &QCheckBox::clicked, this, &ScheduledTaskRow::enabledToggled);
    return line;
}

QWidget* ScheduledTaskRow::makeDetailLine(const ScheduledTask& task, bool isRunning) {
    QWidget* detail = nullptr;
    // Running wins over everything; a summary, when present, hides the last run's date.
    if (isRunning) {
        detail = new QWidget;
        detail->setObjectName(QStringLiteral("runningLine"));
        auto* layout = new QHBoxLayout(detail);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addWidget(new ActivityIndicator(detail));
        layout->addWidget(
            styledLabel(QStringLiteral("执行中…"), "runningText", TextStyle::Caption2, ColorRole::Secondary, detail));
        layout->addStretch(1);
    } else if (task.lastRunSummary) {
        auto* summary = new platform::LineLimitedLabel(QString::fromStdString(*task.lastRunSummary), 2);
        summary->setObjectName(QStringLiteral("summaryText"));
        applyTextStyle(*summary, TextStyle::Caption2);
        applyColorRole(*summary, task.lastRunFailed ? ColorRole::Red : ColorRole::Secondary);
        detail = summary;
    } else if (task.lastRunAt) {
        // Made without a parent; adding it to the layout below gives it one.
        detail =
            styledLabel(lastRunText(*task.lastRunAt), "lastRunText", TextStyle::Caption2, ColorRole::Tertiary, nullptr);
    }
    if (!detail) return nullptr;
    // Inset under the texts of the first line.
    auto* line = new QWidget(this);
    auto* layout = new QHBoxLayout(line);
    // The inset of 16 is the dot's size of 8 plus the first line's spacing of 8, which lines the
    // detail up under the name.
    layout->setContentsMargins(16, 0, 0, 0);
    layout->addWidget(detail);
    return line;
}

void ScheduledTaskRow::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // The release must fall inside the row, so pressing and then dragging out asks for nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT editRequested();
}

// Enter and Space open the editor when they are let go, as a button is pressed by Space: a key
// held down would otherwise repeat into the editor, where Enter saves.
void ScheduledTaskRow::keyPressEvent(QKeyEvent* event) {
    if (!isEditKey(*event)) {
        QFrame::keyPressEvent(event);
        return;
    }
    // Repeats do not overwrite the key recorded by the first press.
    if (!event->isAutoRepeat()) editKeyDown_ = event->key();
}

void ScheduledTaskRow::keyReleaseEvent(QKeyEvent* event) {
    if (!isEditKey(*event)) {
        QFrame::keyReleaseEvent(event);
        return;
    }
    // Any non-repeat release clears the record. An Enter pressed elsewhere, such as in the editor,
    // and released after the keyboard came back to the row, finds 0 here and asks for nothing.
    if (event->isAutoRepeat() || event->key() != std::exchange(editKeyDown_, 0)) return;
    Q_EMIT editRequested();
}

void ScheduledTaskRow::focusOutEvent(QFocusEvent* event) {
    // Clearing it here means a press, a focus loss and a release back on the row do not open the
    // editor.
    editKeyDown_ = 0;
    QFrame::focusOutEvent(event);
}

bool ScheduledTaskRow::isEditKey(const QKeyEvent& event) {
    const int key = event.key();
    // The keypad modifier is ignored, so keypad Enter counts; Shift with Space does not.
    const bool plain = (event.modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) == Qt::NoModifier;
    return plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
}

void ScheduledTaskRow::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // Drawn after the frame's own painting, so the ring lies on top.
    drawFocusRing(*this);
}

}  // namespace pimo
