/*
 * Maps each prominence role to a colour taken from a palette: primary is the palette's window text
 * colour, secondary and tertiary are that same colour with its alpha scaled to 60% and 35%, and
 * accent is the highlight colour. applyColorRole writes the chosen colour back as the widget's
 * window text and stores the role's lowercase name as a property.
 */
#include "widget/todayplan/ColorRole.h"

namespace pimo::widget {

namespace {

const char* nameOf(ColorRole role) {
    switch (role) {
        case ColorRole::Primary: return "primary";
        case ColorRole::Secondary: return "secondary";
        case ColorRole::Tertiary: return "tertiary";
        case ColorRole::Accent: return "accent";
    }
    // Reached only for a value outside the four enumerators, which then reads as primary.
    return "primary";
}

QColor withOpacity(QColor color, double opacity) {
    // Scales the alpha the colour already has: a text colour at alpha 0.5 becomes 0.3 as
    // secondary.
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
        case ColorRole::Accent: return palette.color(QPalette::Highlight);
    }
    return text;
}

void applyColorRole(QWidget& widget, ColorRole role) {
    QPalette palette = widget.palette();
    // colorOf starts from the widget's current WindowText, so applying secondary twice leaves 0.6
    // × 0.6 = 0.36 of the first alpha.
    palette.setColor(QPalette::WindowText, colorOf(role, palette));
    widget.setPalette(palette);
    widget.setProperty("colorRole", QString::fromLatin1(nameOf(role)));
}

}  // namespace pimo::widget
