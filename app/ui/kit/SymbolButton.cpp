#include "app/ui/kit/SymbolButton.h"

#include "app/ui/kit/SymbolIcon.h"

namespace pimo {

SymbolButton::SymbolButton(const QString& objectName, const QString& symbolName, platform::TextStyle style,
                           platform::ColorRole role, QWidget* parent)
    : QToolButton(parent), symbolName_(symbolName), style_(style) {
    setObjectName(objectName);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; background: transparent; }"));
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

}  // namespace pimo
