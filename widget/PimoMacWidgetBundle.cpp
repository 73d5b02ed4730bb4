/*
 * Lists the plug-in's kinds of widget, which is the today-plan widget's configuration alone.
 */
#include "widget/PimoMacWidgetBundle.h"

#include "widget/todayplan/TodayPlanWidget.h"

namespace pimo::widget {

std::vector<WidgetConfiguration> PimoMacWidgetBundle::widgets() const { return {TodayPlanWidget::configuration()}; }

}  // namespace pimo::widget
