/*
 * Drives and reads the X display from outside the application. It runs the xwininfo and xdotool
 * command-line tools and parses their text output, and it reads pixels back through Xlib directly.
 * Every tool call goes through run; visibleWindowIds and geometryOf build on it to find windows by
 * exact name and measure them. The waiting calls poll these every 50 ms until their deadline, so
 * each query is bounded even when a tool hangs.
 */
#include "tests/app/shell/tray/X11Desktop.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdlib>

// Last: Xlib's macros (None, KeyPress, Status...) would break the Qt headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pimo::testing {

namespace {

// Limit for one tool run; it also bounds the wait for the process to end after it is killed.
constexpr int kToolMilliseconds = 5000;
constexpr int kPollMilliseconds = 50;
// How long missing waits for the tray window to appear before reporting it absent.
constexpr int kTrayMilliseconds = 20000;

}  // namespace

// A tool that does not finish in time is killed and yields an empty string, which callers treat
// like no output. Only standard output is read.
QString X11Desktop::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kToolMilliseconds)) {
        process.kill();
        process.waitForFinished(kToolMilliseconds);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::optional<QString> X11Desktop::missing() {
    if (!std::getenv("DISPLAY")) return QStringLiteral("no X display (DISPLAY is not set)");
    // The session restarts a tray host that died; give it the time a loaded machine needs.
    QDeadlineTimer deadline(kTrayMilliseconds);
    while (!tray() && !deadline.hasExpired()) QThread::msleep(kPollMilliseconds);
    // Checked once more after the loop, which may have ended on the deadline rather than on
    // success.
    if (!tray()) return QStringLiteral("no tray on the display (trayer's window \"panel\" is missing)");
    return std::nullopt;
}

// Each label is matched with its own pattern over the xwininfo text, so "Width:   24" gives 24. If
// any one of the four numbers is missing, the whole result is empty.
std::optional<QRect> X11Desktop::geometryOf(const QString& windowId) {
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId});
    const auto number = [&](const char* label) {
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        const auto match = pattern.match(info);
        return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
    };
    // The absolute coordinates put the rectangle in root-window space, the same space click and
    // grab use.
    const auto x = number("Absolute upper-left X"), y = number("Absolute upper-left Y");
    const auto width = number("Width"), height = number("Height");
    if (!x || !y || !width || !height) return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

std::optional<QRect> X11Desktop::tray() {
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("panel")});
    // Takes the first hexadecimal id printed for a window named "panel"; with no match, no
    // geometry is asked for.
    const auto match = QRegularExpression(QStringLiteral("Window id: (0x[0-9a-f]+)")).match(info);
    return match.hasMatch() ? geometryOf(match.captured(1)) : std::nullopt;
}

QStringList X11Desktop::visibleWindowIds(const QString& name) {
    // Anchored and escaped so the name matches literally and whole: "a.b" matches neither "axb"
    // nor "a.b 2".
    const QString pattern = QStringLiteral("^") + QRegularExpression::escape(name) + QStringLiteral("$");
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The do-while searches at least once, even with a zero or expired timeout. An id that can no
// longer be measured is skipped in favour of the next one.
std::optional<QRect> X11Desktop::window(const QString& name, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    do {
        for (const QString& id : visibleWindowIds(name)) {
            if (auto geometry = geometryOf(id)) return geometry;
        }
        QThread::msleep(kPollMilliseconds);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

bool X11Desktop::windowGone(const QString& name, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    // The check comes before the deadline test, so a name already gone returns true even with no
    // time left.
    while (!visibleWindowIds(name).isEmpty()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(kPollMilliseconds);
    }
    return true;
}

void X11Desktop::click(QPoint point) {
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
}

void X11Desktop::type(const QString& text) {
    run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

void X11Desktop::key(const QString& name) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), name}); }

void X11Desktop::focus(const QString& name) {
    const QStringList ids = visibleWindowIds(name);
    // With no visible window of that name, nothing is sent.
    if (!ids.isEmpty())
        run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), ids.first()});
}

bool X11Desktop::hasKeyboard(const QString& name, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    do {
        // Trimming drops the trailing newline so the id can equal an entry of the split search
        // output.
        const QString focused = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed();
        if (!focused.isEmpty() && visibleWindowIds(name).contains(focused)) return true;
        QThread::msleep(kPollMilliseconds);
    } while (!deadline.hasExpired());
    return false;
}

QImage X11Desktop::grab(const QRect& area) {
    // Opens a fresh connection on each call and closes it before returning; without a display the
    // image is null.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    XImage* pixels =
        XGetImage(display, DefaultRootWindow(display), area.x(), area.y(), static_cast<unsigned>(area.width()),
                  static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
    QImage picture;
    // If XGetImage returns nothing, the returned picture stays a null QImage.
    if (pixels) {
        picture = QImage(area.size(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                // The alpha byte is forced to ff so every pixel of the RGB32 image is opaque.
                picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(pixels, x, y)) | 0xff000000u);
            }
        }
        XDestroyImage(pixels);
    }
    XCloseDisplay(display);
    return picture;
}

}  // namespace pimo::testing
