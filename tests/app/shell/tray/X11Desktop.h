#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

namespace pimo::testing {

// The desktop of the test session's X display, seen and driven from outside the application as a
// person would: windows found by name, clicks and keys sent through the XTEST extension (xdotool),
// the screen read back as pixels. Every call is bounded in time.
class X11Desktop {
public:
    // Why the tests cannot run here (no display, no tray on it), or nothing.
    static std::optional<QString> missing();

    // The tray's own window (trayer's "panel").
    static std::optional<QRect> tray();
    // The first visible top-level window whose name is `name` exactly, waiting up to `milliseconds`.
    static std::optional<QRect> window(const QString& name, int milliseconds);
    // Whether no visible window is called `name` any more, waiting up to `milliseconds`.
    static bool windowGone(const QString& name, int milliseconds);

    static void click(QPoint point);
    // Types ASCII text into the window that has the keyboard.
    static void type(const QString& text);
    // Presses a key by its X name ("Return", "Escape").
    static void key(const QString& name);
    // Gives the keyboard to the visible window called `name`.
    static void focus(const QString& name);
    // Whether the visible window called `name` has the keyboard, waiting up to `milliseconds` for it
    // to take it.
    static bool hasKeyboard(const QString& name, int milliseconds);

    // The screen's pixels inside `area`.
    static QImage grab(const QRect& area);

private:
    static QString run(const QString& program, const QStringList& arguments);
    static QStringList visibleWindowIds(const QString& name);
    static std::optional<QRect> geometryOf(const QString& windowId);
};

}  // namespace pimo::testing
