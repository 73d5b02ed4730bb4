#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>

#include "app/automation/schedule/ScheduledTask.h"
#include "app/ui/kit/SymbolButton.h"
#include "corvane/base/Date.h"
#include "platform/views/ColorRole.h"

namespace pimo {

// The colour of a task's status dot: blue while it runs, faint while it is switched off, red after
// a failed run, green otherwise.
platform::ColorRole taskStatusColor(const ScheduledTask& task, bool isRunning);

// One row of the timed-task list: the status dot, the name over the schedule's text, the run-now
// button (disabled while the task runs) and the on/off switch; below them, while the task runs,
// "执行中…", else the last run's summary (red after a failure, at most 2 lines), else when it last
// ran, else nothing. Tab reaches the row, which shows a ring while it has the keyboard. A click on
// the row, or Enter or Space, asks to edit the task; its context menu's "删除" and the Delete key
// ask to delete it.
class ScheduledTaskRow final : public QFrame {
    Q_OBJECT
public:
    ScheduledTaskRow(const ScheduledTask& task, bool isRunning, QWidget* parent = nullptr);

    // "上次执行：" and the date, in the locale's abbreviated date and short time.
    static QString lastRunText(corvane::Date date);

    QLabel& statusDot() { return *statusDot_; }
    QLabel& nameText() { return *nameText_; }
    QLabel& scheduleText() { return *scheduleText_; }
    SymbolButton& runNowButton() { return *runNowButton_; }
    QCheckBox& enableSwitch() { return *enableSwitch_; }
    // The second line ("runningLine", "summaryText" or "lastRunText" inside); null when there is none.
    QWidget* detailLine() { return detailLine_; }

Q_SIGNALS:
    void editRequested();
    void runRequested();
    void enabledToggled(bool enabled);
    void deleteRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeFirstLine(const ScheduledTask& task, bool isRunning);
    QWidget* makeDetailLine(const ScheduledTask& task, bool isRunning);
    static bool isEditKey(const QKeyEvent& event);

    QLabel* statusDot_ = nullptr;
    QLabel* nameText_ = nullptr;
    QLabel* scheduleText_ = nullptr;
    SymbolButton* runNowButton_ = nullptr;
    QCheckBox* enableSwitch_ = nullptr;
    QWidget* detailLine_ = nullptr;
    // The key whose press went to the row and whose release opens the editor; 0 for none.
    int editKeyDown_ = 0;
};

}  // namespace pimo
