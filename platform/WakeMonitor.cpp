#include "platform/WakeMonitor.h"

#include <QDBusConnection>

namespace pimo::platform {

WakeMonitor::WakeMonitor(QObject* parent) : QObject(parent) {
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void WakeMonitor::prepareForSleep(bool goingToSleep) {
    if (!goingToSleep) Q_EMIT didWake();
}

}  // namespace pimo::platform
