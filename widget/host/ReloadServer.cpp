#include "widget/host/ReloadServer.h"

#include <QLocalSocket>

#include "widget/host/HostError.h"

namespace pimo::widget {

namespace {

constexpr int kProbeMilliseconds = 500;

bool anotherHostAnswers(const QString& name) {
    QLocalSocket probe;
    probe.connectToServer(name);
    return probe.waitForConnected(kProbeMilliseconds);
}

}  // namespace

ReloadServer::ReloadServer(QString serverName, QObject* parent) : QObject(parent), serverName_(std::move(serverName)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &ReloadServer::accept);
}

platform::Expected<void> ReloadServer::listen() {
    if (anotherHostAnswers(serverName_)) {
        return hostError(HostErrorCode::AlreadyRunning, QStringLiteral("已有小组件宿主在 %1 上运行").arg(serverName_));
    }
    QLocalServer::removeServer(serverName_);
    if (!server_.listen(serverName_)) {
        return hostError(HostErrorCode::SocketUnavailable,
                         QStringLiteral("无法在 %1 上接收刷新请求：%2").arg(serverName_, server_.errorString()));
    }
    return {};
}

void ReloadServer::accept() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read(*peer); });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        read(*peer);  // bytes that came with the connection
    }
}

void ReloadServer::read(QLocalSocket& peer) {
    while (peer.canReadLine()) {
        const QByteArray line = peer.readLine(kLongestLine + 1);
        if (!line.endsWith('\n')) return peer.abort();
        const QByteArray kind = line.trimmed();
        if (!kind.isEmpty()) Q_EMIT reloadRequested(QString::fromUtf8(kind));
    }
    if (peer.bytesAvailable() > kLongestLine) peer.abort();
}

}  // namespace pimo::widget
