#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace pimo::platform {

// How a text or symbol is coloured: the text colour, three fainter shades of it, the accent colour,
// or one of the system's signal colours.
enum class ColorRole { Primary, Secondary, Tertiary, Faint, Accent, Blue, Red, Green, Orange };

// `Secondary` is the text colour at 0.6 opacity, `Tertiary` at 0.35 and `Faint` the secondary
// colour at 0.4 opacity; `Accent` is the palette's highlight.
QColor colorOf(ColorRole role, const QPalette& palette);

// Draws `widget`'s text (and a button's) in the colour of `role`, taken from the colours around
// it, and records the role's name ("secondary") in its "colorRole" property.
void applyColorRole(QWidget& widget, ColorRole role);

}  // namespace pimo::platform
