/*
 * Registers the today-plan widget: its kind comes from the snapshot's widget kind, it has
 * factories for a provider and a view, it carries its display texts, and it supports three
 * families.
 */
#include "widget/todayplan/TodayPlanWidget.h"

#include "app/workspace/snapshot/TodayPlanWidgetSnapshot.h"
#include "widget/todayplan/TodayPlanProvider.h"
#include "widget/todayplan/TodayPlanWidgetView.h"

namespace pimo::widget {

namespace {

std::unique_ptr<QWidget> makeView(const TimelineEntry& entry, WidgetFamily family) {
    // Only entries made by TodayPlanProvider carry a snapshot that the view can draw.
    if (const auto* plan = dynamic_cast<const TodayPlanEntry*>(&entry)) {
        return std::make_unique<TodayPlanWidgetView>(*plan, family);
    }
    // Not an entry of this widget's provider: drawn as a day without a plan.
    const TodayPlanEntry empty(entry.date(), TodayPlanWidgetSnapshot::empty(corvane::Date{}));
    return std::make_unique<TodayPlanWidgetView>(empty, family);
}

}  // namespace

WidgetConfiguration TodayPlanWidget::configuration() {
    WidgetConfiguration configuration;
    const std::string_view kind = TodayPlanWidgetSnapshot::kWidgetKind;
    configuration.kind = QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size()));
    // Each call makes a fresh provider that reads the real clock, because the default Clock
    // argument is used.
    configuration.makeProvider = [] { return std::make_unique<TodayPlanProvider>(); };
    configuration.makeView = makeView;
    configuration.displayName = QString::fromUtf8(kDisplayName);
    configuration.description = QString::fromUtf8(kDescription);
    configuration.supportedFamilies = {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large};
    return configuration;
}

}  // namespace pimo::widget
