/*
 * Measures a one-line text by both its laid-out line and the tight bounds of its glyphs, and uses
 * that whole-pixel extent for the size hints and to place the baseline when painting. extent is
 * recomputed on every call, so size and painting agree as long as text and font stay unchanged
 * between them.
 */
#include "app/ui/kit/WholeLineLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace pimo {

WholeLineLabel::WholeLineLabel(QWidget* parent) : QLabel(parent) {}

// The line's ascent and descent cover every font the text falls back to; the glyphs' own bounds
// cover what reaches beyond them.
WholeLineLabel::Extent WholeLineLabel::extent() const {
    // A single line with no width limit, so its ascent and descent reflect the fonts actually used
    // for each character.
    QTextLayout layout(text(), font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const QFontMetricsF metrics(font());
    const QRectF ink = text().isEmpty() ? QRectF() : metrics.tightBoundingRect(text());
    // Ink top is negative above the baseline, hence the negation; when no valid line was created,
    // the plain font metrics are used instead.
    const qreal ascent = line.isValid() ? std::max(line.ascent(), -ink.top()) : metrics.ascent();
    const qreal descent = line.isValid() ? std::max(line.descent(), ink.bottom()) : metrics.descent();
    const qreal width = line.isValid() ? std::max(line.naturalTextWidth(), ink.right()) : 0;
    return {static_cast<int>(std::ceil(ascent)), static_cast<int>(std::ceil(descent)),
            static_cast<int>(std::ceil(width))};
}

QSize WholeLineLabel::sizeHint() const {
    const Extent shown = extent();
    const QMargins margins = contentsMargins();
    return {shown.width + margins.left() + margins.right(),
            shown.ascent + shown.descent + margins.top() + margins.bottom()};
}

QSize WholeLineLabel::minimumSizeHint() const { return sizeHint(); }

void WholeLineLabel::paintEvent(QPaintEvent*) {
    const Extent shown = extent();
    const QRect box = contentsRect();
    // Centres ascent plus descent in the box with integer division: a box 20 high and an extent of
    // 12 + 4 give (20 - 16) / 2 = 2, so the baseline sits 2 + 12 = 14 below the box top.
    const int baseline = box.top() + (box.height() - shown.ascent - shown.descent) / 2 + shown.ascent;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(QPoint(box.left(), baseline), text());
}

}  // namespace pimo
