#pragma once

#include <QString>
#include <QWidget>

namespace pimo {

// The ring a control shows while it has the keyboard, the same on every control of ours: a line of
// the palette's highlight colour round it with rounded corners. It takes no room of its own: the
// line is there, transparent, while the control does not have the keyboard.

// Style rules that draw the ring round the widgets `selector` picks.
QString focusRingStyleSheet(const QString& selector);
// Draws the ring round `widget` when it has the keyboard, for a widget that paints itself; its
// contents should stay kFocusRingInset away from its edges.
void drawFocusRing(QWidget& widget);

inline constexpr int kFocusRingInset = 4;

}  // namespace pimo
