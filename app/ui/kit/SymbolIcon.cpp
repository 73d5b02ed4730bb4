/*
 * Renders named symbols from bundled SVGs under ":/pimo/symbols/" as single-colour pixmaps,
 * falling back to a theme icon through themeFallback. sideFor maps a text style to a pixel side.
 * icon() collects 1× and 2× pixmaps. The show overloads apply a colour role, set the symbol on a
 * label or button, and record its name.
 */
#include "app/ui/kit/SymbolIcon.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <map>

namespace pimo {

QString SymbolIcon::resourcePath(const QString& symbolName) {
    // For example, "trash" maps to ":/pimo/symbols/trash.svg".
    return QStringLiteral(":/pimo/symbols/") + symbolName + QStringLiteral(".svg");
}

bool SymbolIcon::isBundled(const QString& symbolName) { return QFile::exists(resourcePath(symbolName)); }

int SymbolIcon::sideFor(platform::TextStyle style) {
    switch (style) {
        case platform::TextStyle::Title3: return 22;
        case platform::TextStyle::Headline:
        case platform::TextStyle::Body: return 16;
        case platform::TextStyle::Callout:
        case platform::TextStyle::Subheadline: return 14;
        case platform::TextStyle::Caption:
        case platform::TextStyle::Caption2: return 12;
    }
    // Reached only for a value outside the listed enumerators.
    return 16;
}

QString SymbolIcon::themeFallback(const QString& symbolName) {
    static const std::map<QString, QString> names{
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("process-stop")},
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("go-up")},
        {QStringLiteral("person.circle.fill"), QStringLiteral("avatar-default")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("gear.badge.questionmark"), QStringLiteral("dialog-question")},
        {QStringLiteral("app.fill"), QStringLiteral("application-x-executable")},
    };
    const auto found = names.find(symbolName);
    // A name absent from the table is returned unchanged, so a theme may still know it directly.
    return found == names.end() ? symbolName : found->second;
}

QPixmap SymbolIcon::pixmap(const QString& symbolName, int side, const QColor& color, qreal devicePixelRatio) {
    // Worked example: side 12 at ratio 2 gives 24 pixels; at ratio 1.5 it gives 18.
    const int pixels = static_cast<int>(std::ceil(side * devicePixelRatio));
    // Parsed again on each call; unlike AppIcon's drawings, symbols are not cached.
    QSvgRenderer drawing(resourcePath(symbolName));
    if (!drawing.isValid())
        return QIcon::fromTheme(themeFallback(symbolName)).pixmap(QSize(side, side), devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing is stretched to the full square, whatever its own aspect ratio.
    drawing.render(&painter, QRectF(0, 0, pixels, pixels));
    // The drawing's shapes keep their coverage and take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap result = QPixmap::fromImage(std::move(image));
    // With the ratio set, the pixmap measures `side` logical pixels.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon SymbolIcon::icon(const QString& symbolName, int side, const QColor& color) {
    QIcon icon;
    // Both ratios are added so QIcon can pick the sharper one on dense screens; an unknown symbol
    // with no theme match gives an empty icon.
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap drawn = pixmap(symbolName, side, color, ratio);
        if (!drawn.isNull()) icon.addPixmap(drawn);
    }
    return icon;
}

void SymbolIcon::show(QLabel& label, const QString& symbolName, int side, platform::ColorRole role) {
    platform::applyColorRole(label, role);
    // The colour is read after applyColorRole, so it is the role's window-text colour.
    label.setPixmap(pixmap(symbolName, side, label.palette().color(QPalette::WindowText), label.devicePixelRatioF()));
    label.setFixedSize(side, side);
    label.setProperty("symbolName", symbolName);
}

void SymbolIcon::show(QAbstractButton& button, const QString& symbolName, int side, platform::ColorRole role) {
    platform::applyColorRole(button, role);
    // Buttons take the ButtonText colour, where labels take WindowText.
    button.setIcon(icon(symbolName, side, button.palette().color(QPalette::ButtonText)));
    button.setIconSize(QSize(side, side));
    button.setProperty("symbolName", symbolName);
}

}  // namespace pimo
