#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace pimo::platform {

// How a text or symbol is coloured: the text colour, two fainter shades of it, the accent colour,
// or one of the system's signal colours.
enum class ColorRole { Primary, Secondary, Tertiary, Accent, Blue, Red, Green, Orange };

QColor colorOf(ColorRole role, const QPalette& palette);

// Draws `widget`'s text (and a button's) in the colour of `role`, taken from the colours around
// it, and records the role's name ("secondary") in its "colorRole" property.
void applyColorRole(QWidget& widget, ColorRole role);

}  // namespace pimo::platform
