#include "app/shell/MenuBarExtra.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "app/ui/chat/MenuBarView.h"
#include "app/ui/kit/AppIcon.h"
#include "app/ui/kit/ConfirmationDialog.h"

namespace pimo {

namespace {

constexpr int kGap = 4;
constexpr int kScreenMargin = 8;
// A click on the tray icon first takes the focus from the open panel, which hides it; the click
// itself must then not bring it back.
constexpr qint64 kReopenGuardMilliseconds = 300;

QIcon trayImage() {
    QIcon icon;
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
            if (reason == QSystemTrayIcon::Trigger) togglePanel();
        });
        tray_->show();
    }
}

MenuBarExtra::~MenuBarExtra() {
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

void MenuBarExtra::togglePanel() {
    if (panel_ && panel_->isVisible()) {
        panel_->hide();
    } else if (!hiddenByDeactivation_.isValid() || hiddenByDeactivation_.elapsed() > kReopenGuardMilliseconds) {
        showPanel();
    }
}

void MenuBarExtra::showPanel() {
    MenuBarView& shown = panel();
    if (!panelAsWindow_) placePanel();
    shown.show();
    shown.raise();
    shown.activateWindow();
}

// Under the tray icon (above it for a tray at the bottom), kept on the screen.
void MenuBarExtra::placePanel() {
    panel_->adjustSize();
    const QSize size = panel_->size();
    const QRect icon = tray_ ? tray_->geometry() : QRect();
    QScreen* screen = icon.isValid() ? QGuiApplication::screenAt(icon.center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    QPoint topLeft(area.right() - size.width() - kScreenMargin, area.top() + kScreenMargin);
    if (icon.isValid()) {
        const bool trayAtBottom = icon.center().y() > area.center().y();
        topLeft = {icon.center().x() - size.width() / 2,
                   trayAtBottom ? icon.top() - size.height() - kGap : icon.bottom() + kGap};
    }
    topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    panel_->move(topLeft);
}

bool MenuBarExtra::eventFilter(QObject* watched, QEvent* event) {
    if (!panel_ || watched != panel_.get()) return false;
    if (event->type() == QEvent::WindowDeactivate && !panelAsWindow_ && panel_->isVisible()) {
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
