#include "platform/WakeMonitor.h"

#include <QDBusError>
#include <array>

#include "corvane/base/Logger.h"

namespace pimo::platform {
namespace {

const corvane::Logger& wakeLog() {
    static const auto* logger = new corvane::Logger("com.kestrow.pimo", "wake");
    return *logger;
}

struct ScreenSaver {
    const char* service;
    const char* path;
    const char* interface;
};

// The freedesktop name, and GNOME's own, which GNOME Shell signals on.
constexpr std::array<ScreenSaver, 2> kScreenSavers{{
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
}};

}  // namespace

WakeMonitor::WakeMonitor(QObject* parent) : QObject(parent) {}

void WakeMonitor::startListening(QDBusConnection systemBus, QDBusConnection sessionBus) {
    if (listening_) return;
    listening_ = true;
    if (systemBus.isConnected()) {
        if (!systemBus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                               "PrepareForSleep", this, SLOT(prepareForSleep(bool)))) {
            wakeLog().error("[Wake] cannot subscribe to logind: " + systemBus.lastError().message().toStdString());
        }
    } else {
        wakeLog().notice("[Wake] no system bus; waking from sleep goes unnoticed");
    }
    if (!sessionBus.isConnected()) return;
    for (const auto& saver : kScreenSavers) {
        sessionBus.connect(saver.service, saver.path, saver.interface, "ActiveChanged", this,
                           SLOT(screenSaverActiveChanged(bool)));
    }
}

void WakeMonitor::prepareForSleep(bool sleeping) {
    if (!sleeping) Q_EMIT didWake();
}

void WakeMonitor::screenSaverActiveChanged(bool active) {
    if (!active) Q_EMIT didWake();
}

}  // namespace pimo::platform
