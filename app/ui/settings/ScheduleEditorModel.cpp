/*
 * Reads the task's trigger once, in the constructor, into separate values per kind; from then on
 * each setter changes one value and emits changed, and task_.schedule stays as loaded. The trigger
 * is rebuilt from the chosen kind only when makeSchedule or finishedTask is called, so the working
 * copy and the kind values meet only in finishedTask's copy.
 */
#include "app/ui/settings/ScheduleEditorModel.h"

#include <algorithm>
#include <variant>

#include "corvane/base/Text.h"

namespace pimo {

ScheduleEditorModel::ScheduleEditorModel(ScheduledTask task, QObject* parent)
    : QObject(parent), task_(std::move(task)) {
    // When the stored trigger matches none of these, every default stays, so it opens as daily at
    // 9:00.
    if (const auto* daily = std::get_if<TaskSchedule::Daily>(&task_.schedule.value)) {
        kind_ = ScheduleKind::daily;
        // Only the matching kind's values are overwritten; the others keep their defaults (weekday
        // 2, interval 60), which is what switching the kind later shows.
        dailyTime_ = {daily->hour, daily->minute};
    } else if (const auto* weekly = std::get_if<TaskSchedule::Weekly>(&task_.schedule.value)) {
        kind_ = ScheduleKind::weekly;
        weeklyDay_ = weekly->weekday;
        weeklyTime_ = {weekly->hour, weekly->minute};
    } else if (const auto* interval = std::get_if<TaskSchedule::Interval>(&task_.schedule.value)) {
        kind_ = ScheduleKind::interval;
        intervalMinutes_ = interval->minutes;
    }
}

void ScheduleEditorModel::setName(std::string name) {
    task_.name = std::move(name);
    Q_EMIT changed();
}

void ScheduleEditorModel::setPrompt(std::string prompt) {
    task_.prompt = std::move(prompt);
    Q_EMIT changed();
}

void ScheduleEditorModel::setKind(ScheduleKind kind) {
    kind_ = kind;
    Q_EMIT changed();
}

void ScheduleEditorModel::setDailyTime(TimeOfDay time) {
    dailyTime_ = time;
    Q_EMIT changed();
}

void ScheduleEditorModel::setWeeklyDay(std::int64_t weekday) {
    weeklyDay_ = weekday;
    Q_EMIT changed();
}

void ScheduleEditorModel::setWeeklyTime(TimeOfDay time) {
    weeklyTime_ = time;
    Q_EMIT changed();
}

void ScheduleEditorModel::stepInterval(int direction) {
    // Any negative direction is one step down; zero or positive is one step up.
    const std::int64_t step = direction < 0 ? -kIntervalStep : kIntervalStep;
    // The clamp only bounds the sum, so a loaded 3 steps up to 8, not to a multiple of five; 3
    // down gives -2, raised to 5; 1440 up stays 1440.
    intervalMinutes_ = std::clamp(intervalMinutes_ + step, kShortestInterval, kLongestInterval);
    // Emitted even when the clamp left the value unchanged.
    Q_EMIT changed();
}

QString ScheduleEditorModel::title() const {
    return task_.name.empty() ? QStringLiteral("新建任务") : QStringLiteral("编辑任务");
}

bool ScheduleEditorModel::canSave() const {
    using corvane::text::trimWhitespaceAndNewlines;
    // Whitespace-only text fails the check, but the name and prompt are stored untrimmed, and that
    // untrimmed text is what finishedTask hands over.
    return !trimWhitespaceAndNewlines(task_.name).empty() && !trimWhitespaceAndNewlines(task_.prompt).empty();
}

TaskSchedule ScheduleEditorModel::makeSchedule() const {
    switch (kind_) {
        case ScheduleKind::daily: return TaskSchedule::Daily{dailyTime_.hour, dailyTime_.minute};
        case ScheduleKind::weekly: return TaskSchedule::Weekly{weeklyDay_, weeklyTime_.hour, weeklyTime_.minute};
        case ScheduleKind::interval: return TaskSchedule::Interval{intervalMinutes_};
    }
    // Reached only when kind_ holds a value outside the three enumerators; such a value is then
    // saved as the daily trigger.
    return TaskSchedule::Daily{dailyTime_.hour, dailyTime_.minute};
}

ScheduledTask ScheduleEditorModel::finishedTask() const {
    // The copy keeps every field this model does not edit, such as the id or the enabled flag, and
    // the name and prompt as typed.
    ScheduledTask finished = task_;
    finished.schedule = makeSchedule();
    return finished;
}

}  // namespace pimo
