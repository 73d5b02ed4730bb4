#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace pimo::platform {

// The colours texts, symbols and status dots are drawn in: the text colour, fainter shades of it,
// the palette's accent and a few signal colours.
enum class ColorRole { Primary, Secondary, Tertiary, Faint, Accent, Blue, Green, Orange, Red };

// `Secondary` is the text colour at 0.6 opacity, `Tertiary` at 0.35 and `Faint` the secondary
// colour at 0.4 opacity; `Accent` is the palette's highlight.
QColor colorOf(ColorRole role, const QPalette& palette);
// The role's name ("secondary"), as the "colorRole" property records it.
QString nameOf(ColorRole role);

// Draws `widget`'s text (and a button's text) in the colour of `role` against its own palette, and
// records the role's name in its "colorRole" property.
void applyColorRole(QWidget& widget, ColorRole role);

}  // namespace pimo::platform
