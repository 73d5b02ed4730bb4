/*
 * Wraps the style's push button in a kFocusRingInset margin. The size hints grow by that margin,
 * and the style draws the button only inside it, without its own focus state. drawFocusRing then
 * draws the shared ring in the margin, and presses outside the inner rectangle are ignored.
 */
#include "app/ui/kit/BorderedButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include "app/ui/kit/FocusRing.h"

namespace pimo {

namespace {

// 4 pixels on each side, so each hint grows by 8 in width and in height.
const QMargins kRingRoom(kFocusRingInset, kFocusRingInset, kFocusRingInset, kFocusRingInset);

}  // namespace

BorderedButton::BorderedButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setProperty("buttonStyle", QStringLiteral("bordered"));
}

QSize BorderedButton::sizeHint() const { return QPushButton::sizeHint().grownBy(kRingRoom); }

QSize BorderedButton::minimumSizeHint() const { return QPushButton::minimumSizeHint().grownBy(kRingRoom); }

void BorderedButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = rect().marginsRemoved(kRingRoom);
    // Clearing HasFocus keeps the style from drawing its own focus mark, so the ring is the only
    // one.
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_PushButton, option);
    // The style painter must end before drawFocusRing opens its own painter on the same widget.
    painter.end();
    drawFocusRing(*this);
}

// A press in the ring margin does not press the button.
bool BorderedButton::hitButton(const QPoint& pos) const { return rect().marginsRemoved(kRingRoom).contains(pos); }

}  // namespace pimo
