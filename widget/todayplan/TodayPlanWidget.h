#pragma once

#include "widget/extension/WidgetConfiguration.h"

namespace pimo::widget {

// The today-plan widget: today's plan as the application's home card shows it, in the small,
// medium and large families, with nothing for the user to configure.
struct TodayPlanWidget {
    static constexpr const char* kDisplayName = "计划";
    static constexpr const char* kDescription =
        "显示与Tandel Mac端 首页计划卡相同的描述、进度与任务（需保持Tandel Mac端 "
        "在运行或先打开过以同步工作区）。";

    static WidgetConfiguration configuration();
};

}  // namespace pimo::widget
