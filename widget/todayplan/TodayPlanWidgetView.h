#pragma once

#include <QWidget>

#include "widget/extension/WidgetFamily.h"
#include "widget/todayplan/TodayPlanEntry.h"

namespace pimo::widget {

// Today's plan drawn for one widget family: small shows the header, title, description and
// progress; medium puts up to four task lines beside those (with up to three tags); large stacks
// everything, all tags and all tasks, in one column. Content starts at the top-left corner and
// what does not fit is cut off below; the view has no background and no controls.
//
// Every element is a named child ("planHeader", "documentTitle", "tagsLine", "description",
// "progressLine", "tasksHeading", "taskRow" with "taskSymbol", "taskTitle" and "taskCount",
// "noTasks"), with its text style, colour role and symbol in properties.
class TodayPlanWidgetView final : public QWidget {
    Q_OBJECT
public:
    TodayPlanWidgetView(const TodayPlanEntry& entry, WidgetFamily family, QWidget* parent = nullptr);
};

}  // namespace pimo::widget
