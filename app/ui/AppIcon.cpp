/*
 * Renders the application's picture from an SVG resource and draws it clipped to a rounded square.
 * loadAppIconImage renders each resource once and keeps the result, falling back to the window
 * icon. drawAppIcon paints that image, or a symbol pixmap when neither exists. image wraps
 * drawAppIcon to make a square pixmap at a given device pixel ratio.
 */
#include "app/ui/AppIcon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainterPath>
#include <QPalette>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/ui/SymbolIcon.h"

namespace pimo {

namespace {

// The side, in pixels, that the pictures are drawn at before they are scaled into place.
constexpr int kPictureSide = 512;

// Returns nullopt for an SVG that fails to load and a null QImage for one with no default size.
// Otherwise it returns an image fitted within 512×512 that keeps the aspect ratio, so a 100×50
// drawing becomes 512×256.
std::optional<QImage> renderedDrawing(const QString& resource) {
    QSvgRenderer drawing(resource);
    if (!drawing.isValid()) return std::nullopt;
    const QSize size = drawing.defaultSize();
    if (size.isEmpty()) return QImage();
    const QSize scaled = size.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio);
    QImage image(scaled, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawing.render(&painter);
    return image;
}

void clipToRoundedRect(QPainter& painter, const QRectF& rect, qreal cornerRadius) {
    QPainterPath rounded;
    rounded.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setClipPath(rounded, Qt::IntersectClip);
}

}  // namespace

// A failed render is stored as nullopt too, so each resource is parsed at most once. The
// window-icon fallback is fetched anew on every call that needs it.
std::optional<QImage> AppIcon::loadAppIconImage(const QString& resource) {
    // Drawn once per resource: every row and the tray ask for it.
    static std::map<QString, std::optional<QImage>> drawn;
    auto found = drawn.find(resource);
    if (found == drawn.end()) found = drawn.emplace(resource, renderedDrawing(resource)).first;
    if (found->second) return found->second;
    const QIcon own = QGuiApplication::windowIcon();
    if (own.isNull()) return std::nullopt;
    return own.pixmap(QSize(kPictureSide, kPictureSide)).toImage();
}

// Returns true in every case. A cached null image sets the clip but draws nothing. The symbol path
// draws only when the symbol pixmap is non-null.
bool AppIcon::drawAppIcon(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QString& resource) {
    const auto picture = loadAppIconImage(resource);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (picture) {
        clipToRoundedRect(painter, rect, cornerRadius);
        if (!picture->isNull()) painter.drawImage(rect, *picture, QRectF(picture->rect()));
    } else {
        // The symbol is rasterised at the target device's pixel ratio so it stays sharp on dense
        // screens. A painter with no device uses 1.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QPixmap symbol = SymbolIcon::pixmap(QStringLiteral("app.fill"), static_cast<int>(std::ceil(rect.width())),
                                                  QGuiApplication::palette().color(QPalette::WindowText), ratio);
        if (!symbol.isNull()) {
            clipToRoundedRect(painter, rect, cornerRadius);
            painter.drawPixmap(rect, symbol, QRectF(symbol.rect()));
        }
    }
    painter.restore();
    return true;
}

QPixmap AppIcon::image(int side, qreal devicePixelRatio, const QString& resource) {
    const int pixels = static_cast<int>(std::ceil(side * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    // The corner radius is 2/9 of the side, so a 36-point icon gets an 8-point radius. The rect is
    // in logical units and the image in physical pixels: 36 at ratio 2 gives 72 pixels.
    drawAppIcon(painter, QRectF(0, 0, side, side), side * 2.0 / 9.0, resource);
    painter.end();
    return QPixmap::fromImage(std::move(image));
}

}  // namespace pimo
