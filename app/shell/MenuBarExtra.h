#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>

namespace pimo {

class MenuBarView;

// Where the chat panel lives on the desktop: behind an icon in the system tray, whose click shows
// the panel as a frameless window under the icon (above it for a tray at the bottom) and hides it
// again. A tray that tells no place of its icon (StatusNotifierItem hosts) has the panel placed by
// where the click happened instead. A panel shown without a click (a later start asks for it) goes
// where the icon was last known to be, and before any is known, into the corner on the tray's side
// of the screen (PanelPlacement). The panel is placed again whenever its size changes, so that it
// grows away from the tray and stays on the screen. It also hides when another window takes the
// focus, unless it is asking the user a question. Where the desktop has no tray, or when asked to,
// the panel is an ordinary window instead, which the application shows once it has started;
// without a tray, closing it ends the application, since nothing could bring it back. The panel is
// made on its first showing: until a person opens it, the application is only its icon in the tray.
class MenuBarExtra final : public QObject {
    Q_OBJECT

public:
    static constexpr int kIconSide = 14;

    using PanelFactory = std::function<std::unique_ptr<MenuBarView>()>;

    // `makePanel` makes the panel when it is first needed; this object owns it.
    MenuBarExtra(PanelFactory makePanel, bool panelAsWindow, QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // The panel, made now when it has not been yet.
    MenuBarView& panel();

    // The tray icon, or none where the desktop has no tray.
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    bool panelIsWindow() const { return panelAsWindow_; }

    // The tray icon's click; `clickedAt`, where the pointer was, places the panel when the tray
    // tells no place of its icon.
    void togglePanel(std::optional<QPoint> clickedAt = std::nullopt);
    void showPanel(std::optional<QPoint> clickedAt = std::nullopt);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Notes where the icon is, as the tray tells it or, failing that, as the click shows it.
    void noteIconPlace(std::optional<QPoint> clickedAt);
    void placePanel();

    PanelFactory makePanel_;
    std::unique_ptr<MenuBarView> panel_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    bool panelAsWindow_;
    std::optional<QRect> iconPlace_;  // the last known place of the icon, or a point of it
    QElapsedTimer hiddenByDeactivation_;
};

}  // namespace pimo
