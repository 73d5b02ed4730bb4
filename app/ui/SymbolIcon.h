#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QString>

namespace pimo {

// Small drawings named like the system symbols of the design ("circle.fill", "xmark.circle.fill",
// "eye", "eye.slash", "chevron.down", "xmark.icloud", "checkmark.icloud.fill", "play.circle",
// "plus.circle", "clock"), drawn in one colour into a square. An unknown name draws nothing.
QPixmap symbolPixmap(const QString& name, const QColor& color, int side);

// Shows the symbol on `label` or `button`, `side` pixels square, and records its name in the
// widget's "symbolName" property.
void setSymbol(QLabel& label, const QString& name, const QColor& color, int side);
void setSymbol(QAbstractButton& button, const QString& name, const QColor& color, int side);

}  // namespace pimo
