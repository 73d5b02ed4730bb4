#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace pimo::widget {

// How prominently a text or symbol is drawn: the text colour, two fainter shades of it, or the
// accent colour.
enum class ColorRole { Primary, Secondary, Tertiary, Accent };

QColor colorOf(ColorRole role, const QPalette& palette);

// Draws `widget`'s text in the colour of `role` and records the role's name ("secondary") in its
// "colorRole" property.
void applyColorRole(QWidget& widget, ColorRole role);

}  // namespace pimo::widget
