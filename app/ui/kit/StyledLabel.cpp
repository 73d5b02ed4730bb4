/*
 * Makes a QLabel with its text, object name, text style and colour role applied. When a parent is
 * given it owns the label; otherwise the caller does.
 */
#include "app/ui/kit/StyledLabel.h"

namespace pimo {

using platform::applyColorRole;
using platform::applyTextStyle;
using platform::ColorRole;
using platform::TextStyle;

QLabel* styledLabel(const QString& text, const char* objectName, TextStyle style, ColorRole color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // The object name is read as Latin-1.
    label->setObjectName(QString::fromLatin1(objectName));
    applyTextStyle(*label, style);
    applyColorRole(*label, color);
    return label;
}

}  // namespace pimo
