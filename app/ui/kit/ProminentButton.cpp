/*
 * Styles a push button through a style sheet built from the palette's accent colour at
 * construction. Other settings give it a pointing cursor and auto-default.
 */
#include "app/ui/kit/ProminentButton.h"

#include "platform/views/ColorRole.h"

namespace pimo {

ProminentButton::ProminentButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setProperty("buttonStyle", QStringLiteral("borderedProminent"));
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(true);  // Enter presses it, as Space does
    // The accent is read once here, so a later palette change does not restyle the button.
    const QColor accent = platform::colorOf(platform::ColorRole::Accent, palette());
    // The transparent 2-pixel border reserves the ring's room and turns text-coloured on focus, so
    // focus never changes the size. When disabled, the accent's RGB is used at alpha 110 of 255;
    // an accent of (10, 20, 30) becomes rgba(10, 20, 30, 110).
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 2px solid transparent;"
                                 " border-radius: 5px; padding: 2px 10px; }"
                                 " QPushButton:disabled { background: rgba(%2, %3, %4, 110); }"
                                 " QPushButton:focus { border-color: palette(text); }")
                      .arg(accent.name())
                      .arg(accent.red())
                      .arg(accent.green())
                      .arg(accent.blue()));
}

}  // namespace pimo
