#include "widget/host/ReloadServer.h"

#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>

#include "widget/host/HostError.h"

namespace pimo::widget {

ReloadServer::ReloadServer(QString serverName, QObject* parent) : QObject(parent), serverName_(std::move(serverName)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &ReloadServer::accept);
}

ReloadServer::~ReloadServer() {
    for (QLocalSocket* peer : peers_) peer->disconnect(this);
}

platform::Expected<void> ReloadServer::listen() {
    auto lock = platform::InstanceLock::acquire(platform::InstanceLock::fileGuarding(serverName_.toStdString()));
    if (!lock && lock.error().isPosix(EWOULDBLOCK)) {
        return hostError(HostErrorCode::AlreadyRunning, QStringLiteral("已有小组件宿主在 %1 上运行").arg(serverName_));
    }
    if (!lock) {
        return hostError(HostErrorCode::SocketUnavailable,
                         QStringLiteral("无法在 %1 上接收刷新请求：%2")
                             .arg(serverName_, QString::fromStdString(lock.error().localizedDescription)));
    }
    lock_.emplace(std::move(lock.value()));
    QLocalServer::removeServer(serverName_);  // whoever made it died: the lock was free
    if (!server_.listen(serverName_)) {
        lock_.reset();
        return hostError(HostErrorCode::SocketUnavailable,
                         QStringLiteral("无法在 %1 上接收刷新请求：%2").arg(serverName_, server_.errorString()));
    }
    return {};
}

void ReloadServer::accept() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        if (peers_.size() >= kMostConnections) close(peers_.front());
        peers_.push_back(peer);
        auto* idle = new QTimer(peer);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, this, [this, peer] { close(peer); });
        idle->start(kIdleMilliseconds);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read(peer); });
        connect(peer, &QLocalSocket::disconnected, this, [this, peer] { close(peer); });
        read(peer);  // bytes that came with the connection
    }
}

void ReloadServer::read(QLocalSocket* peer) {
    if (peer->canReadLine()) {
        const QByteArray line = peer->readLine(kLongestLine + 1);
        const QByteArray kind = line.trimmed();
        if (line.endsWith('\n') && !kind.isEmpty()) Q_EMIT reloadRequested(QString::fromUtf8(kind));
        close(peer);
    } else if (peer->bytesAvailable() > kLongestLine) {
        close(peer);
    }
}

void ReloadServer::close(QLocalSocket* peer) {
    const auto found = std::find(peers_.begin(), peers_.end(), peer);
    if (found == peers_.end()) return;
    peers_.erase(found);
    peer->disconnect(this);
    peer->abort();
    peer->deleteLater();
}

}  // namespace pimo::widget
