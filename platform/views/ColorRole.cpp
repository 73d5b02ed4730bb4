#include "platform/views/ColorRole.h"

namespace pimo::platform {

namespace {

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

}  // namespace

QColor colorOf(ColorRole role, const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    switch (role) {
        case ColorRole::Primary: return text;
        case ColorRole::Secondary: return withOpacity(text, 0.6);
        case ColorRole::Tertiary: return withOpacity(text, 0.35);
        case ColorRole::Faint: return withOpacity(text, 0.6 * 0.4);
        case ColorRole::Accent: return palette.color(QPalette::Highlight);
        case ColorRole::Blue: return QColor(0x0a, 0x7a, 0xff);
        case ColorRole::Green: return QColor(0x28, 0xa7, 0x45);
        case ColorRole::Orange: return QColor(0xf0, 0x8c, 0x00);
        case ColorRole::Red: return QColor(0xe0, 0x30, 0x2a);
    }
    return text;
}

QString nameOf(ColorRole role) {
    switch (role) {
        case ColorRole::Primary: return QStringLiteral("primary");
        case ColorRole::Secondary: return QStringLiteral("secondary");
        case ColorRole::Tertiary: return QStringLiteral("tertiary");
        case ColorRole::Faint: return QStringLiteral("faint");
        case ColorRole::Accent: return QStringLiteral("accent");
        case ColorRole::Blue: return QStringLiteral("blue");
        case ColorRole::Green: return QStringLiteral("green");
        case ColorRole::Orange: return QStringLiteral("orange");
        case ColorRole::Red: return QStringLiteral("red");
    }
    return QStringLiteral("primary");
}

void applyColorRole(QWidget& widget, ColorRole role) {
    QPalette palette = widget.palette();
    const QColor color = colorOf(role, palette);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
    widget.setProperty("colorRole", nameOf(role));
}

}  // namespace pimo::platform
