#pragma once

#include <QSize>
#include <QString>
#include <optional>

#include "widget/extension/WidgetFamily.h"

namespace pimo::widget {

// The name of a family on the command line and in the placements file: "small", "medium", "large".
QString widgetFamilyName(WidgetFamily family);
std::optional<WidgetFamily> widgetFamilyNamed(const QString& name);

// The size of a placed widget of the family, in device-independent pixels.
QSize widgetFamilySize(WidgetFamily family);

}  // namespace pimo::widget
