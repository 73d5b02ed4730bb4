/*
 * Draws a ring of eight spokes whose opacity fades around the circle, and moves the brightest
 * spoke one place every 100 ms. The timer starts on each show event and stops on each hide event,
 * so repaints happen only while the widget is shown.
 */
#include "app/ui/ActivityIndicator.h"

#include <QPainter>

#include "platform/views/ColorRole.h"

namespace pimo {

using platform::colorOf;
using platform::ColorRole;

namespace {

constexpr int kSpokes = 8;

}  // namespace

ActivityIndicator::ActivityIndicator(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = std::min(width(), height()) / 2.0;
    QColor color = colorOf(ColorRole::Secondary, palette());
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        QColor shade = color;
        // A spoke's alpha depends on its distance behind step_. With step_ 3, spoke 3 gives
        // (3+8-3)%8 = 0, so it gets 25% of the colour's alpha. Spoke 2 gives 7, so it gets 100%.
        shade.setAlphaF(color.alphaF() * (0.25 + 0.75 * ((spoke + kSpokes - step_) % kSpokes) / (kSpokes - 1.0)));
        painter.setPen(QPen(shade, std::max(1.0, radius / 4), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.rotate(360.0 / kSpokes);
    }
}

void ActivityIndicator::showEvent(QShowEvent*) { timer_.start(); }

void ActivityIndicator::hideEvent(QHideEvent*) { timer_.stop(); }

}  // namespace pimo
