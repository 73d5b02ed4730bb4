/*
 * Draws named symbols with QPainter in a unit square scaled to the requested side, onto a pixmap
 * at a fixed 2× pixel ratio. A static table maps each name to its drawing function. symbolPixmap
 * looks the name up and returns a transparent square when the name is unknown. Filled symbols with
 * marks paint the shape and then switch to the Clear composition mode to cut the mark out.
 * setSymbol puts the result on a label or button and records the name.
 */
#include "app/ui/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <map>

namespace pimo {

namespace {

// Symbols are drawn into the unit square; pens are in the same unit.
constexpr qreal kLine = 0.08;
// Pixmaps are 2× their logical side on every screen, so a 16-point symbol is 32×32 pixels.
constexpr qreal kPixelRatio = 2.0;

// Pen widths are in unit-square units, so 0.08 on a 20-point symbol strokes 1.6 points. Round caps
// and joins soften line ends at small sizes.
QPen linePen(const QColor& color, qreal width = kLine) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Three overlapping circles plus a rounded base. simplified() merges them into one outline, so a
// stroke traces only the outer edge, with no seams inside.
QPainterPath cloudPath() {
    QPainterPath cloud;
    cloud.addEllipse(QRectF(0.08, 0.42, 0.34, 0.34));
    cloud.addEllipse(QRectF(0.24, 0.2, 0.46, 0.46));
    cloud.addEllipse(QRectF(0.56, 0.38, 0.38, 0.38));
    cloud.addRoundedRect(QRectF(0.25, 0.5, 0.52, 0.26), 0.05, 0.05);
    return cloud.simplified();
}

void drawCross(QPainter& painter, QPointF center, qreal half, const QPen& pen) {
    painter.setPen(pen);
    painter.drawLine(center + QPointF(-half, -half), center + QPointF(half, half));
    painter.drawLine(center + QPointF(-half, half), center + QPointF(half, -half));
}

void drawXmarkCircleFill(QPainter& painter, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
    // In Clear mode whatever the cross covers becomes transparent, so the mark is a hole in the
    // disc; the pen's colour does not matter.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    drawCross(painter, {0.5, 0.5}, 0.17, linePen(Qt::black, 0.1));
}

void drawEye(QPainter& painter, const QColor& color) {
    QPainterPath eye;
    eye.moveTo(0.06, 0.5);
    eye.quadTo(0.5, 0.1, 0.94, 0.5);
    eye.quadTo(0.5, 0.9, 0.06, 0.5);
    painter.setPen(linePen(color));
    painter.drawPath(eye);
    painter.setBrush(color);
    // The pen is still set, so the pupil also gets an outline as wide as the eye's stroke.
    painter.drawEllipse(QPointF(0.5, 0.5), 0.12, 0.12);
}

void drawEyeSlash(QPainter& painter, const QColor& color) {
    drawEye(painter, color);
    painter.setPen(linePen(color, 0.09));
    painter.drawLine(QPointF(0.16, 0.12), QPointF(0.84, 0.88));
}

void drawChevronDown(QPainter& painter, const QColor& color) {
    painter.setPen(linePen(color, 0.13));
    painter.drawPolyline(QPolygonF({QPointF(0.2, 0.36), QPointF(0.5, 0.66), QPointF(0.8, 0.36)}));
}

void drawXmarkCloud(QPainter& painter, const QColor& color) {
    painter.setPen(linePen(color, 0.07));
    painter.drawPath(cloudPath());
    drawCross(painter, {0.51, 0.55}, 0.09, linePen(color, 0.07));
}

void drawCheckmarkCloudFill(QPainter& painter, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(cloudPath());
    // Cuts the checkmark out of the filled cloud, the same way xmark.circle.fill cuts its cross.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(linePen(Qt::black, 0.08));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({QPointF(0.38, 0.55), QPointF(0.47, 0.64), QPointF(0.64, 0.44)}));
}

void drawCircleOutline(QPainter& painter, const QColor& color) {
    painter.setPen(linePen(color, 0.07));
    // The outline is inset by 0.07 so that half the pen width, 0.035, still falls inside the
    // square.
    painter.drawEllipse(QRectF(0.07, 0.07, 0.86, 0.86));
}

void drawPlayCircle(QPainter& painter, const QColor& color) {
    drawCircleOutline(painter, color);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(QPolygonF({QPointF(0.41, 0.32), QPointF(0.68, 0.5), QPointF(0.41, 0.68)}));
}

void drawPlusCircle(QPainter& painter, const QColor& color) {
    drawCircleOutline(painter, color);
    painter.setPen(linePen(color, 0.08));
    painter.drawLine(QPointF(0.5, 0.3), QPointF(0.5, 0.7));
    painter.drawLine(QPointF(0.3, 0.5), QPointF(0.7, 0.5));
}

void drawClock(QPainter& painter, const QColor& color) {
    drawCircleOutline(painter, color);
    painter.setPen(linePen(color, 0.08));
    painter.drawPolyline(QPolygonF({QPointF(0.5, 0.26), QPointF(0.5, 0.5), QPointF(0.66, 0.6)}));
}

void drawCircleFill(QPainter& painter, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Fills the circle inscribed in the whole unit square, with no inset, since it has no stroke.
    painter.drawEllipse(QRectF(0, 0, 1, 1));
}

using Drawing = std::function<void(QPainter&, const QColor&)>;

// Built once on first use. Names must match exactly.
const std::map<QString, Drawing>& drawings() {
    static const std::map<QString, Drawing> table{
        {QStringLiteral("circle.fill"), drawCircleFill},
        {QStringLiteral("xmark.circle.fill"), drawXmarkCircleFill},
        {QStringLiteral("eye"), drawEye},
        {QStringLiteral("eye.slash"), drawEyeSlash},
        {QStringLiteral("chevron.down"), drawChevronDown},
        {QStringLiteral("xmark.icloud"), drawXmarkCloud},
        {QStringLiteral("checkmark.icloud.fill"), drawCheckmarkCloudFill},
        {QStringLiteral("play.circle"), drawPlayCircle},
        {QStringLiteral("plus.circle"), drawPlusCircle},
        {QStringLiteral("clock"), drawClock},
    };
    return table;
}

}  // namespace

QPixmap symbolPixmap(const QString& name, const QColor& color, int side) {
    // The pixmap is sized and cleared before the lookup, so an unknown name still yields a
    // transparent square of the right size.
    QPixmap pixmap(QSize(side, side) * kPixelRatio);
    pixmap.setDevicePixelRatio(kPixelRatio);
    pixmap.fill(Qt::transparent);
    const auto drawing = drawings().find(name);
    if (drawing == drawings().end()) return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scaling by side maps the unit square onto the logical square, and the 2× ratio then doubles
    // it into physical pixels.
    painter.scale(side, side);
    drawing->second(painter, color);
    return pixmap;
}

void setSymbol(QLabel& label, const QString& name, const QColor& color, int side) {
    label.setPixmap(symbolPixmap(name, color, side));
    // The label is fixed to the symbol's side, whereas the button overload only sets the icon size
    // and keeps the button's own size.
    label.setFixedSize(side, side);
    label.setProperty("symbolName", name);
}

void setSymbol(QAbstractButton& button, const QString& name, const QColor& color, int side) {
    button.setIcon(QIcon(symbolPixmap(name, color, side)));
    button.setIconSize(QSize(side, side));
    button.setProperty("symbolName", name);
}

}  // namespace pimo
