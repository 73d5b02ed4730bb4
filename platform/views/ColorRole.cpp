/*
 * Turns a colour role into a concrete colour and applies it to a widget's text. The shades come
 * from the palette's window-text colour with its alpha scaled, the accent from the highlight, and
 * the signal colours are fixed RGB values. applyColorRole resolves the role against the parent's
 * palette and tags the widget with the role's name.
 */
#include "platform/views/ColorRole.h"

#include <QGuiApplication>

namespace pimo::platform {

namespace {

// Gives the lowercase name stored in the colorRole property; a value outside the enum falls back
// to "primary".
const char* nameOf(ColorRole role) {
    switch (role) {
        case ColorRole::Primary: return "primary";
        case ColorRole::Secondary: return "secondary";
        case ColorRole::Tertiary: return "tertiary";
        case ColorRole::Faint: return "faint";
        case ColorRole::Accent: return "accent";
        case ColorRole::Blue: return "blue";
        case ColorRole::Red: return "red";
        case ColorRole::Green: return "green";
        case ColorRole::Orange: return "orange";
    }
    return "primary";
}

// Multiplies the existing alpha rather than replacing it, so an already translucent text colour
// stays proportionally fainter: alpha 0.5 at opacity 0.6 gives 0.3.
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
        case ColorRole::Blue: return QColor(0, 122, 255);
        case ColorRole::Red: return QColor(255, 59, 48);
        case ColorRole::Green: return QColor(52, 199, 89);
        case ColorRole::Orange: return QColor(255, 149, 0);
    }
    return text;
}

void applyColorRole(QWidget& widget, ColorRole role) {
    // From the surroundings' colours, not the widget's own, so a second role replaces the first.
    const QPalette inherited = widget.parentWidget() ? widget.parentWidget()->palette() : QGuiApplication::palette();
    const QColor color = colorOf(role, inherited);
    // Only the two text roles change; the widget's other palette entries are kept as they were.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
    widget.setProperty("colorRole", QString::fromLatin1(nameOf(role)));
}

}  // namespace pimo::platform
