/*
 * A fixed-size label showing a named symbol. The colour role is applied first, so the pixmap takes
 * the palette's resulting WindowText colour at the widget's pixel ratio.
 */
#include "app/ui/SymbolLabel.h"

#include "app/ui/SymbolIcon.h"

namespace pimo {

SymbolLabel::SymbolLabel(const QString& objectName, const QString& symbolName, int side, platform::ColorRole role,
                         QWidget* parent)
    : QLabel(parent) {
    setObjectName(objectName);
    setProperty("symbolName", symbolName);
    platform::applyColorRole(*this, role);
    setPixmap(SymbolIcon::pixmap(symbolName, side, palette().color(QPalette::WindowText), devicePixelRatioF()));
    setFixedSize(side, side);
}

}  // namespace pimo
