#pragma once

#include <QString>

#include "platform/Expected.h"
#include "widget/extension/WidgetConfiguration.h"

namespace pimo::widget {

// Draws one widget in `family` as it looks now, window and all, into the PNG file `outputFile`
// at twice the pixel density, without showing anything on the screen.
platform::Expected<void> renderOnce(const WidgetConfiguration& widget, WidgetFamily family, const QString& outputFile);

}  // namespace pimo::widget
