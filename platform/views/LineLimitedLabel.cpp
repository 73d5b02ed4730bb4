/*
 * Draws word-wrapped text cut to a line limit and answers size queries cheaply. layoutAt builds a
 * QTextLayout that stops one line past the limit. sizeHint and heightForWidth measure that layout
 * through shownHeight and keep their answers in measured_, which measured() resets when the text
 * or font changes. paintEvent lays the text out again at the current width, draws whole lines and
 * elides the last one.
 */
#include "platform/views/LineLimitedLabel.h"

#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <limits>

namespace pimo::platform {

namespace {

constexpr QChar kEllipsis(0x2026);

// Line breaks of the text as the text layout understands them.
QString withLineSeparators(QString text) {
    // CR LF is replaced before lone LF; in the other order each Windows break would leave a stray
    // CR before its separator.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

}  // namespace

LineLimitedLabel::LineLimitedLabel(const QString& text, int maximumLines, QWidget* parent)
    : QLabel(text, parent), maximumLines_(maximumLines) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::unique_ptr<QTextLayout> LineLimitedLabel::layoutAt(int width, bool allLines) const {
    auto layout = std::make_unique<QTextLayout>(withLineSeparators(text()), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    const int mostLines = allLines || maximumLines_ == 0 ? std::numeric_limits<int>::max() : maximumLines_ + 1;
    layout->beginLayout();
    qreal top = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, top));
        top += line.height();
        if (layout->lineCount() == mostLines) break;
    }
    layout->endLayout();
    return layout;
}

LineLimitedLabel::Measured& LineLimitedLabel::measured() const {
    // Checked on every call, so after a setText or setFont both the hint and the kept height are
    // dropped before either is used.
    if (measured_.text != text() || measured_.font != font())
        measured_ = Measured{text(), font(), std::nullopt, std::nullopt, 0};
    return measured_;
}

int LineLimitedLabel::shownLineCount(const QTextLayout& layout) const {
    return maximumLines_ > 0 ? std::min(layout.lineCount(), maximumLines_) : layout.lineCount();
}

int LineLimitedLabel::shownHeight(const QTextLayout& layout) const {
    const int shown = shownLineCount(layout);
    if (shown == 0) return fontMetrics().height();
    return static_cast<int>(std::ceil(layout.lineAt(shown - 1).rect().bottom()));
}

QSize LineLimitedLabel::sizeHint() const {
    Measured& sizes = measured();
    if (sizes.hint) return *sizes.hint;
    // As wide as the longest line left unwrapped; the layout narrows it where space runs out.
    const auto layout = layoutAt(QWIDGETSIZE_MAX, true);
    qreal width = 0;
    for (int i = 0; i < layout->lineCount(); ++i) width = std::max(width, layout->lineAt(i).naturalTextWidth());
    sizes.hint = QSize(static_cast<int>(std::ceil(width)), shownHeight(*layout));
    return *sizes.hint;
}

QSize LineLimitedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(kEllipsis) * 2, fontMetrics().height()};
}

int LineLimitedLabel::heightForWidth(int width) const {
    Measured& sizes = measured();
    // Only the last width asked for is kept; a query at another width lays the text out anew and
    // replaces it.
    if (sizes.width != width) {
        sizes.height = shownHeight(*layoutAt(width));
        sizes.width = width;
    }
    return sizes.height;
}

// Only whole lines are drawn: as many as the limit and the height allow (at least one), the last
// of them cut with "…" when text is left over.
void LineLimitedLabel::paintEvent(QPaintEvent*) {
    const auto layout = layoutAt(width());
    int shown = shownLineCount(*layout);
    while (shown > 1 && layout->lineAt(shown - 1).rect().bottom() > height()) --shown;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout->lineAt(i);
        // Lines before the last shown, and the last one when nothing was left out, are drawn
        // straight from the layout.
        if (i + 1 < shown || shown == layout->lineCount()) {
            line.draw(&painter, QPointF(0, 0));
            continue;
        }
        // The last shown line gets the rest of the text. If another paragraph follows, the rest is
        // cut at that break and "…" is appended, so the omission shows even when the cut paragraph
        // fits the width.
        QString rest = layout->text().mid(line.textStart());
        const qsizetype paragraphEnd = rest.indexOf(QChar::LineSeparator);
        if (paragraphEnd >= 0) rest = rest.left(paragraphEnd) + kEllipsis;
        painter.drawText(QPointF(0, line.y() + line.ascent()), fontMetrics().elidedText(rest, Qt::ElideRight, width()));
    }
}

}  // namespace pimo::platform
