#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "widget/extension/TimelineEntry.h"
#include "widget/extension/TimelineProvider.h"
#include "widget/extension/WidgetFamily.h"

namespace pimo::widget {

// One kind of widget, as a plug-in offers it to the host.
struct WidgetConfiguration {
    // The name the application reloads the widget's timelines by.
    QString kind;
    QString displayName;
    QString description;
    std::vector<WidgetFamily> supportedFamilies;
    // A new provider for one placed widget.
    std::function<std::unique_ptr<TimelineProvider>()> makeProvider;
    // The view of an entry of this kind's provider in one family; the host owns and sizes it.
    std::function<std::unique_ptr<QWidget>(const TimelineEntry&, WidgetFamily)> makeView;
};

}  // namespace pimo::widget
