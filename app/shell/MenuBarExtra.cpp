/*
 * Keeps the chat panel behind a tray icon. A tray click toggles the panel, and the factory builds
 * it on its first showing. Each frameless showing notes where the icon is and moves the panel
 * there through PanelPlacement. An event filter on the panel places it again on each resize and
 * hides it when it loses the focus. That focus hide starts a timer which togglePanel reads, so the
 * same click cannot reopen the panel within 300 ms.
 */
#include "app/shell/MenuBarExtra.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include "app/shell/PanelPlacement.h"
#include "app/ui/chat/MenuBarView.h"
#include "app/ui/kit/AppIcon.h"
#include "app/ui/kit/ConfirmationDialog.h"

namespace pimo {

namespace {

// A click on the tray icon first takes the focus from the open panel, which hides it; the click
// itself must then not bring it back.
constexpr qint64 kReopenGuardMilliseconds = 300;

QIcon trayImage() {
    QIcon icon;
    // Pixmaps at ratios 1 and 2 let QIcon pick the sharp one on high-density screens.
    for (const qreal ratio : {1.0, 2.0}) icon.addPixmap(AppIcon::image(MenuBarExtra::kIconSide, ratio));
    return icon;
}

}  // namespace

MenuBarExtra::MenuBarExtra(PanelFactory makePanel, bool panelAsWindow, QObject* parent)
    : QObject(parent),
      makePanel_(std::move(makePanel)),
      panelAsWindow_(panelAsWindow || !QSystemTrayIcon::isSystemTrayAvailable()) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>(trayImage());
        tray_->setToolTip(QStringLiteral("Tandel Mac端"));
        connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) togglePanel(QCursor::pos());
        });
        tray_->show();
    }
}

MenuBarExtra::~MenuBarExtra() {
    // Detaches the filter before the members go: panel_ is destroyed after tray_, and events it
    // sent then would still reach eventFilter.
    if (panel_) panel_->removeEventFilter(this);
}

MenuBarView& MenuBarExtra::panel() {
    if (!panel_) {
        panel_ = makePanel_();
        panel_->setWindowFlags(panelAsWindow_ ? Qt::Window
                                              : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        panel_->installEventFilter(this);
        connect(panel_.get(), &MenuBarView::quitRequested, qApp, &QCoreApplication::quit);
    }
    return *panel_;
}

void MenuBarExtra::togglePanel(std::optional<QPoint> clickedAt) {
    if (panel_ && panel_->isVisible()) {
        panel_->hide();
    } else if (!hiddenByDeactivation_.isValid() || hiddenByDeactivation_.elapsed() > kReopenGuardMilliseconds) {
        showPanel(clickedAt);
    }
}

void MenuBarExtra::showPanel(std::optional<QPoint> clickedAt) {
    MenuBarView& shown = panel();
    if (!panelAsWindow_) {
        noteIconPlace(clickedAt);
        shown.adjustSize();
        placePanel();
    }
    shown.show();
    shown.raise();
    shown.activateWindow();
}

void MenuBarExtra::noteIconPlace(std::optional<QPoint> clickedAt) {
    const QRect icon = tray_ ? tray_->geometry() : QRect();
    if (icon.isValid()) {
        iconPlace_ = icon;
    } else if (clickedAt) {
        iconPlace_ = QRect(*clickedAt, QSize(1, 1));
    }
}

void MenuBarExtra::placePanel() {
    QScreen* screen = iconPlace_ ? QGuiApplication::screenAt(iconPlace_->center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    panel_->move(PanelPlacement::topLeft(panel_->size(), iconPlace_, screen->geometry(), screen->availableGeometry()));
}

bool MenuBarExtra::eventFilter(QObject* watched, QEvent* event) {
    if (!panel_ || watched != panel_.get()) return false;
    if (event->type() == QEvent::Resize && !panelAsWindow_ && panel_->isVisible()) {
        placePanel();  // a panel that grows keeps its edge at the icon
    } else if (event->type() == QEvent::WindowDeactivate && !panelAsWindow_ && panel_->isVisible()) {
        // The dialog taking the focus also deactivates the panel, and hiding then would hide the
        // question with it.
        const ConfirmationDialog* asking = panel_->confirmationDialog();
        if (!asking || !asking->isVisible()) {
            hiddenByDeactivation_.start();
            panel_->hide();
        }
    } else if (event->type() == QEvent::Hide && !tray_ && !event->spontaneous()) {
        QCoreApplication::quit();
    }
    return false;
}

}  // namespace pimo
