#pragma once

#include <QObject>
#include <QString>

#include "platform/Expected.h"
#include "platform/InstanceLock.h"
#include "platform/LocalRequestServer.h"

namespace pimo::widget {

// The socket an application sends reload requests to: a connection writes one line, the kind of
// widget whose timelines are to be reloaded. The connection rules (one line, idle and count
// bounds, the lock that decides which host listens) are LocalRequestServer's.
class ReloadServer final : public QObject {
    Q_OBJECT
public:
    explicit ReloadServer(QString serverName, int idleMilliseconds = platform::LocalRequestServer::kIdleMilliseconds,
                          QObject* parent = nullptr);

    // Takes the lock and starts listening. While another host holds the lock, fails or waits for it,
    // as `whenHeld` says; fails when the lock or the socket cannot be made. A socket left behind by
    // a host that died is replaced.
    platform::Expected<void> listen(platform::InstanceLock::WhenHeld whenHeld = platform::InstanceLock::WhenHeld::Fail);

    std::size_t openConnections() const { return server_.openConnections(); }

Q_SIGNALS:
    void reloadRequested(const QString& kind);

private:
    platform::LocalRequestServer server_;
};

}  // namespace pimo::widget
