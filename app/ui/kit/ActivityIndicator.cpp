/*
 * Draws a spinning arc. A QTimer advances angle_ by 30 degrees every 80 ms and repaints, and
 * paintEvent draws a 270-degree arc that starts at the negated angle. The timer starts on show and
 * stops on hide, so a hidden indicator costs no ticks.
 */
#include "app/ui/kit/ActivityIndicator.h"

#include <QPainter>
#include <QPen>

#include "platform/views/ColorRole.h"

namespace pimo {

namespace {

constexpr int kStepDegrees = 30;
constexpr int kStepMilliseconds = 80;

}  // namespace

ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("activityIndicator"));
    setProperty("scaleEffect", kScale);
    setFixedSize(kSide, kSide);
    turn_.setInterval(kStepMilliseconds);
    connect(&turn_, &QTimer::timeout, this, [this] {
        // The modulo keeps the angle within 0 to 330; a full turn takes 12 steps, or 960 ms.
        angle_ = (angle_ + kStepDegrees) % 360;
        update();
    });
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = kSide * kScale;
    // Worked example: side = 14 × 0.6 = 8.4 and the offset is (14 − 8.4) / 2 = 2.8; adding 0.75
    // (half the pen) gives the rectangle (3.55, 3.55, 6.9, 6.9), so the 1.5-wide stroke stays
    // inside the centred square.
    const QRectF arc((kSide - side) / 2 + 0.75, (kSide - side) / 2 + 0.75, side - 1.5, side - 1.5);
    QPen pen(platform::colorOf(platform::ColorRole::Secondary, palette()), 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt measures arc angles in sixteenths of a degree. Negating the start makes it move clockwise
    // as angle_ grows.
    painter.drawArc(arc, -angle_ * 16, 270 * 16);
}

void ActivityIndicator::showEvent(QShowEvent*) { turn_.start(); }

void ActivityIndicator::hideEvent(QHideEvent*) { turn_.stop(); }

}  // namespace pimo
