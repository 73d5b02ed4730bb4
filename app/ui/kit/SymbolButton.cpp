#include "app/ui/kit/SymbolButton.h"

#include <QKeyEvent>

#include "app/ui/kit/FocusRing.h"
#include "app/ui/kit/SymbolIcon.h"

namespace pimo {

SymbolButton::SymbolButton(const QString& objectName, const QString& symbolName, platform::TextStyle style,
                           platform::ColorRole role, QWidget* parent)
    : QToolButton(parent), symbolName_(symbolName), style_(style) {
    setObjectName(objectName);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab but not taken by a click, so a click leaves the keyboard where it was; the
    // focused button shows a ring, which costs no room when it is not shown.
    setFocusPolicy(Qt::TabFocus);
    setStyleSheet(QStringLiteral("QToolButton { padding: 0px; background: transparent; } ") +
                  focusRingStyleSheet(QStringLiteral("QToolButton")));
    const int side = SymbolIcon::sideFor(style);
    setIconSize(QSize(side, side));
    setProperty("symbolName", symbolName);
    platform::applyTextStyle(*this, style);
    setColorRole(role);
}

void SymbolButton::setColorRole(platform::ColorRole role) {
    platform::applyColorRole(*this, role);
    if (!symbolName_.isEmpty()) {
        setIcon(SymbolIcon::icon(symbolName_, SymbolIcon::sideFor(style_), palette().color(QPalette::ButtonText)));
    }
}

// A held Enter presses once.
void SymbolButton::keyPressEvent(QKeyEvent* event) {
    const bool isEnter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers others = event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    if (!isEnter || others != Qt::NoModifier) {
        QToolButton::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat()) click();
}

}  // namespace pimo
