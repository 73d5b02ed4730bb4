#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>

#include "platform/views/ColorRole.h"
#include "platform/views/TextStyle.h"

namespace pimo {

// The symbols of the panel by their system names ("xmark.circle.fill", "trash", "gearshape"...):
// line drawings of our own, bundled as vector files and drawn in one colour at any size. A name
// without a drawing of ours falls back to a similar icon of the desktop's theme, in its own colours.
class SymbolIcon {
public:
    // The symbol as a square of `side` logical pixels at `devicePixelRatio`; a null pixmap when
    // neither a drawing of ours nor a theme icon exists.
    static QPixmap pixmap(const QString& symbolName, int side, const QColor& color, qreal devicePixelRatio);
    // The symbol at 1x and 2x, for buttons.
    static QIcon icon(const QString& symbolName, int side, const QColor& color);
    // Shows the symbol on `label` or `button`, `side` logical pixels square, in the colour of `role`,
    // and records its name and the role in the widget's "symbolName" and "colorRole" properties.
    static void show(QLabel& label, const QString& symbolName, int side, platform::ColorRole role);
    static void show(QAbstractButton& button, const QString& symbolName, int side, platform::ColorRole role);
    // Whether a drawing of ours exists for the name.
    static bool isBundled(const QString& symbolName);
    // How tall a symbol stands beside a text of the style, in logical pixels.
    static int sideFor(platform::TextStyle style);

private:
    static QString resourcePath(const QString& symbolName);
    static QString themeFallback(const QString& symbolName);
};

}  // namespace pimo
