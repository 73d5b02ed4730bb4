#include "app/workspace/NetworkConnectivityMonitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace pimo {

namespace {

constexpr const char* kPath = "/org/freedesktop/NetworkManager";
constexpr const char* kInterface = "org.freedesktop.NetworkManager";

// NetworkManager's NMState values.
constexpr uint kConnectedLocal = 50;
constexpr uint kConnectedGlobal = 70;

std::string describeState(uint state) {
    switch (state) {
        case 10: return "asleep";
        case 20: return "disconnected";
        case 30: return "disconnecting";
        case 40: return "connecting";
        case 50: return "connected (local)";
        case 60: return "connected (site)";
        case 70: return "connected (global)";
        default: return "unknown";
    }
}

}  // namespace

NetworkConnectivityMonitor::NetworkConnectivityMonitor(QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), service_(std::move(service)) {}

NetworkConnectivityMonitor::~NetworkConnectivityMonitor() { stop(); }

void NetworkConnectivityMonitor::start() {
    if (isMonitoring_) return;
    bus_.connect(service_, kPath, kInterface, "StateChanged", this, SLOT(stateChanged(uint)));
    QDBusMessage get = QDBusMessage::createMethodCall(service_, kPath, "org.freedesktop.DBus.Properties", "Get");
    get << QString(kInterface) << QString("State");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &NetworkConnectivityMonitor::stateReplied);
    isMonitoring_ = true;
    Q_EMIT isMonitoringChanged();
}

void NetworkConnectivityMonitor::stop() {
    if (!isMonitoring_) return;
    bus_.disconnect(service_, kPath, kInterface, "StateChanged", this, SLOT(stateChanged(uint)));
    isMonitoring_ = false;
    Q_EMIT isMonitoringChanged();
}

void NetworkConnectivityMonitor::stateReplied(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    if (reply.isError() || !isMonitoring_) return;
    bool isNumber = false;
    const uint state = reply.value().variant().toUInt(&isNumber);
    if (isNumber) stateChanged(state);
}

void NetworkConnectivityMonitor::stateChanged(uint state) {
    if (!isMonitoring_) return;
    const bool satisfied = state >= kConnectedLocal && state <= kConnectedGlobal;
    if (satisfied != isPathSatisfied_) {
        isPathSatisfied_ = satisfied;
        Q_EMIT isPathSatisfiedChanged();
    }
    std::string description = describeState(state);
    if (description != pathDescription_) {
        pathDescription_ = std::move(description);
        Q_EMIT pathDescriptionChanged();
    }
}

}  // namespace pimo
