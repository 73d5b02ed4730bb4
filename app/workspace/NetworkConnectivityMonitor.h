#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <string>

class QDBusPendingCallWatcher;

namespace pimo {

// Whether the machine has a usable network, as NetworkManager reports it over D-Bus: its overall
// state, read when monitoring starts and followed through its StateChanged signal. Nothing in the
// application starts it; the network state is not observed. Main thread.
class NetworkConnectivityMonitor final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kNetworkManagerService = "org.freedesktop.NetworkManager";

    // `bus` and `service` name where NetworkManager is reached (the system bus in the application).
    explicit NetworkConnectivityMonitor(QDBusConnection bus = QDBusConnection::systemBus(),
                                        QString service = kNetworkManagerService, QObject* parent = nullptr);
    ~NetworkConnectivityMonitor() override;

    bool isMonitoring() const { return isMonitoring_; }
    // True while NetworkManager reports a connection (local, site or global).
    bool isPathSatisfied() const { return isPathSatisfied_; }
    // The reported state in words, such as "connected (global)"; empty before the first report.
    const std::string& pathDescription() const { return pathDescription_; }

    void start();
    void stop();

Q_SIGNALS:
    void isMonitoringChanged();
    void isPathSatisfiedChanged();
    void pathDescriptionChanged();

private Q_SLOTS:
    void stateChanged(uint state);

private:
    void stateReplied(QDBusPendingCallWatcher* watcher);

    QDBusConnection bus_;
    QString service_;
    bool isMonitoring_ = false;
    bool isPathSatisfied_ = false;
    std::string pathDescription_;
};

}  // namespace pimo
