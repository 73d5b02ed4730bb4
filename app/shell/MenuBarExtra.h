#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

namespace pimo {

class MenuBarView;

// Where the chat panel lives on the desktop: behind an icon in the system tray, whose click shows
// the panel as a frameless window under the icon (at the top right of the screen when the tray
// tells no place) and hides it again; the panel also hides when another window takes the focus,
// unless it is asking the user a question. Where the desktop has no tray, or when asked to, the
// panel is an ordinary window instead, which the application shows once it has started; without a
// tray, closing it ends the application, since nothing could bring it back. The panel is made on
// its first showing: until a person opens it, the application is only its icon in the tray.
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

    // The tray icon's click.
    void togglePanel();
    void showPanel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placePanel();

    PanelFactory makePanel_;
    std::unique_ptr<MenuBarView> panel_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    bool panelAsWindow_;
    QElapsedTimer hiddenByDeactivation_;
};

}  // namespace pimo
