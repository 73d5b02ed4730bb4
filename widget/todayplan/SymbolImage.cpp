/*
 * Draws one of four named line symbols in a square whose side follows the font's line height.
 * paintEvent scales the painter so the unit square covers the smaller side of the widget, then
 * picks a drawing function by exact name match. An unknown name draws nothing. The colour is the
 * palette's window text colour, so the colour role applied to the widget decides it.
 */
#include "widget/todayplan/SymbolImage.h"

#include <QPainter>
#include <QPainterPath>

namespace pimo::widget {

namespace {

// Each symbol is drawn into the unit square, scaled to the widget.
void drawCircle(QPainter& painter, const QColor& color) {
    // Pen widths are in unit-square units, so they scale with the side: 0.09 is about 1.4 px at a
    // side of 16 px.
    painter.setPen(QPen(color, 0.09));
    painter.drawEllipse(QRectF(0.1, 0.1, 0.8, 0.8));
}

void drawFilledCheckmarkCircle(QPainter& painter, const QColor& color, const QColor& background) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0.06, 0.06, 0.88, 0.88));
    QPainterPath check;
    check.moveTo(0.3, 0.52);
    check.lineTo(0.44, 0.66);
    check.lineTo(0.7, 0.36);
    // The tick is stroked in the window colour so it looks cut out of the filled disc.
    painter.setPen(QPen(background, 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
}

void drawArrowTurningDownRight(QPainter& painter, const QColor& color) {
    QPainterPath arrow;
    arrow.moveTo(0.25, 0.12);
    arrow.lineTo(0.25, 0.5);
    arrow.quadTo(0.25, 0.68, 0.43, 0.68);
    arrow.lineTo(0.85, 0.68);
    // moveTo starts a separate subpath, so the arrowhead's two strokes are not joined to the end
    // of the shaft.
    arrow.moveTo(0.66, 0.5);
    arrow.lineTo(0.85, 0.68);
    arrow.lineTo(0.66, 0.86);
    painter.setPen(QPen(color, 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(arrow);
}

void drawBulletedClipboard(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawRoundedRect(QRectF(0.16, 0.14, 0.68, 0.8), 0.1, 0.1);
    // The board outline was drawn before this brush was set, so it stays hollow, while the clip
    // and the bullet dots are filled.
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(0.34, 0.06, 0.32, 0.14), 0.05, 0.05);
    for (const double y : {0.4, 0.58, 0.76}) {
        painter.drawEllipse(QPointF(0.33, y), 0.035, 0.035);
        painter.drawLine(QPointF(0.45, y), QPointF(0.7, y));
    }
}

}  // namespace

SymbolImage::SymbolImage(QString symbolName, QWidget* parent) : QWidget(parent), symbolName_(std::move(symbolName)) {
    // A fixed policy keeps layouts from stretching the symbol beyond its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolImage::sizeHint() const {
    // The side follows the widget's own font, so a text style applied to the symbol sizes it to
    // that style's line.
    const int side = fontMetrics().height();
    return {side, side};
}

void SymbolImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Taking the smaller side keeps the drawing square; in a wider widget it sits at the left
    // edge.
    const qreal side = std::min(width(), height());
    painter.scale(side, side);
    const QColor color = palette().color(QPalette::WindowText);
    if (symbolName_ == QLatin1String("circle")) {
        drawCircle(painter, color);
    } else if (symbolName_ == QLatin1String("checkmark.circle.fill")) {
        drawFilledCheckmarkCircle(painter, color, palette().color(QPalette::Window));
    } else if (symbolName_ == QLatin1String("arrow.turn.down.right")) {
        drawArrowTurningDownRight(painter, color);
    } else if (symbolName_ == QLatin1String("list.bullet.clipboard")) {
        drawBulletedClipboard(painter, color);
    }
}

}  // namespace pimo::widget
