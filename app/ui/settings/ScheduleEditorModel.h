#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>

#include "app/automation/schedule/ScheduledTask.h"
#include "app/automation/schedule/TaskSchedule.h"
#include "app/ui/settings/ScheduleKind.h"

namespace pimo {

// What the schedule editor edits: a working copy of one timed task, whose name and prompt change in
// place, and the trigger as five values of its own: the kind, the daily time, the weekday and time
// of the weekly trigger, and the interval. The kinds keep their values apart, so switching the kind
// and back shows the earlier values again; only the chosen kind's values reach the finished task.
//
// Values taken from the task are kept as they are, also outside the ranges the controls offer (an
// interval of 3 minutes, weekday 9), until the user changes them; the interval stepper keeps the
// value within 5…1440 once it is used.
class ScheduleEditorModel final : public QObject {
    Q_OBJECT
public:
    // Only the hour and minute of a time count.
    struct TimeOfDay {
        std::int64_t hour = 9;
        std::int64_t minute = 0;
        bool operator==(const TimeOfDay&) const = default;
    };

    static constexpr std::int64_t kIntervalStep = 5;
    static constexpr std::int64_t kShortestInterval = 5;
    static constexpr std::int64_t kLongestInterval = 1440;

    explicit ScheduleEditorModel(ScheduledTask task, QObject* parent = nullptr);

    const ScheduledTask& task() const { return task_; }
    ScheduleKind kind() const { return kind_; }
    TimeOfDay dailyTime() const { return dailyTime_; }
    std::int64_t weeklyDay() const { return weeklyDay_; }
    TimeOfDay weeklyTime() const { return weeklyTime_; }
    std::int64_t intervalMinutes() const { return intervalMinutes_; }

    void setName(std::string name);
    void setPrompt(std::string prompt);
    void setKind(ScheduleKind kind);
    void setDailyTime(TimeOfDay time);
    // 1 = Sunday … 7 = Saturday.
    void setWeeklyDay(std::int64_t weekday);
    void setWeeklyTime(TimeOfDay time);
    // One press of the stepper: five minutes more or less, kept within 5…1440.
    void stepInterval(int direction);
    bool canStepIntervalDown() const { return intervalMinutes_ > kShortestInterval; }
    bool canStepIntervalUp() const { return intervalMinutes_ < kLongestInterval; }

    // "新建任务" while the name is empty, else "编辑任务".
    QString title() const;
    // The name and the prompt, trimmed, are both not empty.
    bool canSave() const;
    // The trigger of the chosen kind.
    TaskSchedule makeSchedule() const;
    // The working copy with that trigger: what a save hands over.
    ScheduledTask finishedTask() const;

Q_SIGNALS:
    // After every change of the working copy or the trigger values.
    void changed();

private:
    ScheduledTask task_;
    ScheduleKind kind_ = ScheduleKind::daily;
    TimeOfDay dailyTime_;
    std::int64_t weeklyDay_ = 2;
    TimeOfDay weeklyTime_;
    std::int64_t intervalMinutes_ = 60;
};

}  // namespace pimo
