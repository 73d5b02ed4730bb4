/*
 * Wraps a LocalRequestServer so that each request line becomes a reloadRequested signal, and turns
 * its listen failures into host errors.
 */
#include "widget/host/ReloadServer.h"

#include <cerrno>

#include "widget/host/HostError.h"

namespace pimo::widget {

ReloadServer::ReloadServer(QString serverName, int idleMilliseconds, QObject* parent)
    : QObject(parent),
      server_(
          std::move(serverName),
          [this](const QByteArray& kind) {
              // The line is read as UTF-8, and the callback returns an empty QByteArray whatever
              // the kind.
              Q_EMIT reloadRequested(QString::fromUtf8(kind));
              return QByteArray();
          },
          idleMilliseconds) {}

platform::Expected<void> ReloadServer::listen(platform::InstanceLock::WhenHeld whenHeld) {
    const auto listening = server_.listen(whenHeld);
    if (listening) return {};
    const QString name = server_.serverName();
    // EWOULDBLOCK from the lock means another host holds it, so it becomes AlreadyRunning; any
    // other failure is SocketUnavailable with the platform's description.
    if (listening.error().isPosix(EWOULDBLOCK))
        return hostError(HostErrorCode::AlreadyRunning, QStringLiteral("已有小组件宿主在 %1 上运行").arg(name));
    return hostError(HostErrorCode::SocketUnavailable,
                     QStringLiteral("无法在 %1 上接收刷新请求：%2")
                         .arg(name, QString::fromStdString(listening.error().localizedDescription)));
}

}  // namespace pimo::widget
