/*
 * Builds a label that names itself and lets SymbolIcon::show set its picture, size, colour and
 * recorded properties.
 */
#include "app/ui/kit/SymbolLabel.h"

#include "app/ui/kit/SymbolIcon.h"

namespace pimo {

SymbolLabel::SymbolLabel(const QString& objectName, const QString& symbolName, int side, platform::ColorRole role,
                         QWidget* parent)
    : QLabel(parent) {
    setObjectName(objectName);
    SymbolIcon::show(*this, symbolName, side, role);
}

}  // namespace pimo
