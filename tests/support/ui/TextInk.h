#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdlib>

namespace pimo::testing {

// How far the ink of a picture reaches: from its first to its last row, and from its first to its
// last column, that holds a pixel plainly apart from the picture's background (its most common
// colour). A text cut off at an edge of its box reaches less far than the same text drawn whole.
struct InkExtent {
    int rows = 0;
    int columns = 0;
    friend bool operator==(const InkExtent&, const InkExtent&) = default;
};

inline QRgb backgroundOf(const QImage& picture) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y)];
    QRgb common = 0;
    int most = 0;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        if (count.value() > most) {
            most = count.value();
            common = count.key();
        }
    }
    return common;
}

inline InkExtent inkExtent(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QColor background = QColor::fromRgb(backgroundOf(image));
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance =
                std::max({std::abs(pixel.red() - background.red()), std::abs(pixel.green() - background.green()),
                          std::abs(pixel.blue() - background.blue())});
            if (distance < 24) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    if (bottom < 0) return {};
    return {bottom - top + 1, right - left + 1};
}

// `text` drawn in `font` and `color` on `background`, with room on every side, at `devicePixelRatio`:
// all of its ink.
inline QImage wholeText(const QString& text, const QFont& font, const QColor& color, const QColor& background,
                        qreal devicePixelRatio = 1) {
    const QFontMetrics metrics(font);
    const int room = metrics.height() * 2;
    QImage picture(QSize(metrics.horizontalAdvance(text) + 2 * room, 3 * room) * devicePixelRatio,
                   QImage::Format_RGB32);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(background);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPoint(room, 2 * room), text);
    return picture;
}

}  // namespace pimo::testing
