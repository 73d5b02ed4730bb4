#pragma once

#include <QObject>

#include "widget/extension/WidgetBundle.h"

namespace pimo::widget {

// The plug-in's entry: it offers exactly one widget, the today-plan widget.
class PimoMacWidgetBundle final : public QObject, public WidgetBundle {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PIMO_WIDGET_BUNDLE_IID FILE "PimoMacWidget.json")
    Q_INTERFACES(pimo::widget::WidgetBundle)
public:
    std::vector<WidgetConfiguration> widgets() const override;
};

}  // namespace pimo::widget
