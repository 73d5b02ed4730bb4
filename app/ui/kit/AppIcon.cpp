/*
 * Paints the application's icon with rounded corners. drawing() keeps one parsed QSvgRenderer per
 * resource path, shared by loadAppIconImage and drawAppIcon. image() paints into a transparent
 * image at the requested pixel ratio through drawAppIcon. The fallback order is a valid drawing,
 * then the application's window icon, then the "app.fill" symbol.
 */
#include "app/ui/kit/AppIcon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainterPath>
#include <QPalette>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "app/ui/kit/SymbolIcon.h"

namespace pimo {

namespace {

// The side, in pixels, of the picture as loadAppIconImage gives it.
constexpr int kPictureSide = 512;

// The parsed drawing at `resource`, kept once per resource: every row and the tray draw it. Kept for
// the life of the process, past the application object.
QSvgRenderer& drawing(const QString& resource) {
    // Allocated on the heap and never deleted, so the renderers are not torn down in static
    // destruction. A failed parse is stored too, so a bad resource is parsed once per process.
    static auto* parsed = new std::map<QString, std::unique_ptr<QSvgRenderer>>;
    auto found = parsed->find(resource);
    if (found == parsed->end()) found = parsed->emplace(resource, std::make_unique<QSvgRenderer>(resource)).first;
    return *found->second;
}

QImage rendered(QSvgRenderer& drawing) {
    const QSize size = drawing.defaultSize();
    if (size.isEmpty()) return QImage();
    // Worked example: a default size of 100 × 50 scales to 512 × 256, keeping the aspect ratio
    // inside the kPictureSide square.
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
    // IntersectClip narrows any clip the caller already set rather than replacing it.
    painter.setClipPath(rounded, Qt::IntersectClip);
}

}  // namespace

std::optional<QImage> AppIcon::loadAppIconImage(const QString& resource) {
    QSvgRenderer& picture = drawing(resource);
    // A valid drawing of zero default size returns rendered()'s null image and does not fall back
    // to the window icon.
    if (picture.isValid()) return rendered(picture);
    const QIcon own = QGuiApplication::windowIcon();
    if (own.isNull()) return std::nullopt;
    return own.pixmap(QSize(kPictureSide, kPictureSide)).toImage();
}

bool AppIcon::drawAppIcon(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QString& resource) {
    // save() and restore() bracket the render hints and clip, so the caller's painter comes back
    // unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSvgRenderer& bundled = drawing(resource);
    // When the drawing is valid but of zero size, nothing is drawn and no fallback is tried.
    if (bundled.isValid()) {
        // Drawn at the size it is shown at: no large picture to scale down, nor to keep.
        if (!bundled.defaultSize().isEmpty()) {
            clipToRoundedRect(painter, rect, cornerRadius);
            bundled.render(&painter, rect);
        }
    } else if (const auto picture = loadAppIconImage(resource)) {
        clipToRoundedRect(painter, rect, cornerRadius);
        if (!picture->isNull()) painter.drawImage(rect, *picture, QRectF(picture->rect()));
    } else {
        // Without a paint device, a ratio of 1.0 is assumed.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // The side is rounded up: a width of 13.2 asks for a 14-pixel symbol.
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
    // Worked example: side 14 at ratio 2 gives 28 physical pixels; at ratio 1.5 it gives 21.
    const int pixels = static_cast<int>(std::ceil(side * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    // The image's pixel ratio is set, so drawing is in logical units. The radius for side 14 is
    // about 3.11; for side 48 it is about 10.67.
    drawAppIcon(painter, QRectF(0, 0, side, side), side * 2.0 / 9.0, resource);
    painter.end();
    return QPixmap::fromImage(std::move(image));
}

}  // namespace pimo
