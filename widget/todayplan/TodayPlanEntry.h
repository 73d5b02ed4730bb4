#pragma once

#include <QDateTime>
#include <utility>

#include "app/workspace/snapshot/TodayPlanWidgetSnapshot.h"
#include "widget/extension/TimelineEntry.h"

namespace pimo::widget {

// The today-plan widget's entry: the plan to show, made at `date` (which is never shown).
class TodayPlanEntry final : public TimelineEntry {
public:
    TodayPlanEntry(QDateTime date, TodayPlanWidgetSnapshot snapshot)
        : TimelineEntry(std::move(date)), snapshot_(std::move(snapshot)) {}

    const TodayPlanWidgetSnapshot& snapshot() const { return snapshot_; }

private:
    TodayPlanWidgetSnapshot snapshot_;
};

}  // namespace pimo::widget
