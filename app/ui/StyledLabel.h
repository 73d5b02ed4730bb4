#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include "app/ui/TextStyle.h"
#include "platform/views/ColorRole.h"

namespace pimo {

// A text in `style` and `color`, found by `objectName`.
QLabel* styledLabel(const QString& text, const char* objectName, TextStyle style, platform::ColorRole color,
                    QWidget* parent = nullptr);

}  // namespace pimo
