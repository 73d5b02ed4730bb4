/*
 * Offers two ways to draw the same ring, with width 1 and radius 4. One is a style sheet whose
 * transparent border takes the highlight colour on focus. The other is a painter routine for
 * widgets that paint themselves.
 */
#include "app/ui/kit/FocusRing.h"

#include <QPainter>
#include <QPen>

namespace pimo {

namespace {

constexpr int kWidth = 1;
constexpr int kRadius = 4;

}  // namespace

QString focusRingStyleSheet(const QString& selector) {
    // Worked example: the selector "QToolButton" gives "QToolButton { border: 1px solid
    // transparent; border-radius: 4px; } QToolButton:focus { border-color: palette(highlight); }".
    return QStringLiteral(
               "%1 { border: %2px solid transparent; border-radius: %3px; }"
               " %1:focus { border-color: palette(highlight); }")
        .arg(selector)
        .arg(kWidth)
        .arg(kRadius);
}

void drawFocusRing(QWidget& widget) {
    if (!widget.hasFocus()) return;
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(widget.palette().color(QPalette::Highlight), kWidth));
    painter.setBrush(Qt::NoBrush);
    // The rectangle is inset by half the pen width, so the 1-pixel stroke lies wholly inside the
    // widget instead of half clipped.
    const qreal half = kWidth / 2.0;
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(half, half, -half, -half), kRadius, kRadius);
}

}  // namespace pimo
