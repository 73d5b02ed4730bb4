#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include "platform/views/ColorRole.h"
#include "platform/views/TextStyle.h"

namespace pimo {

// A text in `style` and `color`, found by `objectName`.
QLabel* styledLabel(const QString& text, const char* objectName, platform::TextStyle style, platform::ColorRole color,
                    QWidget* parent = nullptr);

}  // namespace pimo
