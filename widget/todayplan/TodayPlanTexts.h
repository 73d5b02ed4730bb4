#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/workspace/snapshot/TodayPlanWidgetSnapshot.h"

namespace pimo::widget {

// The texts of the today-plan widget that are made from a snapshot, and its fixed texts.
struct TodayPlanTexts {
    static constexpr const char* kHeader = "计划";
    static constexpr const char* kTasksHeading = "任务";
    static constexpr const char* kNoTasks = "暂无";
    static constexpr const char* kNoDescription = "暂无描述";
    static constexpr const char* kNoDocumentHint = "尚无计划文档；请在Tandel Mac端 中选定工作区并创建当日 Daily。";
    // Stands for a progress that cannot be shown.
    static constexpr const char* kNoProgress = "—";

    // "进度 N%", N being the progress in percent rounded half away from zero; "—" when there is
    // nothing to count (no progress above 0 and no tasks) and for a progress that is no number or
    // too large for a percentage.
    static QString progress(const TodayPlanWidgetSnapshot& snapshot);
    // The first `limit` tags (all of them without a limit) joined with " · ".
    static QString tags(const std::vector<std::string>& tags, std::optional<std::size_t> limit);
    // "done/total" for a linked task with a plan of at least one item, else nothing.
    static std::optional<QString> nestedCount(const TodayPlanWidgetSnapshot::TaskRow& row);
};

}  // namespace pimo::widget
