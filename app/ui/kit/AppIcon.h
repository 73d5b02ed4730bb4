#pragma once

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <optional>

namespace pimo {

// The application's icon with rounded corners, as the tray, the panel header and the assistant's
// message rows show it. The picture is the bundled "AppIcon" drawing; without it the application's
// own icon; without that the "app.fill" symbol.
class AppIcon {
public:
    static constexpr const char* kResource = ":/pimo/AppIcon.svg";

    // The picture: the drawing at `resource` (a drawing of zero size gives a null image), else the
    // application's window icon, else nothing.
    static std::optional<QImage> loadAppIconImage(const QString& resource = kResource);
    // Draws the picture into `rect`, clipped to a rounded rectangle of `cornerRadius`; a null
    // picture leaves the rectangle transparent. Without a picture, the "app.fill" symbol in the
    // same clip. Always true.
    static bool drawAppIcon(QPainter& painter, const QRectF& rect, qreal cornerRadius,
                            const QString& resource = kResource);
    // A square of `side` logical pixels with the corner radius side × 2/9, as every caller draws it.
    static QPixmap image(int side, qreal devicePixelRatio, const QString& resource = kResource);
};

}  // namespace pimo
