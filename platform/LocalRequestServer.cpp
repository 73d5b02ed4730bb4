#include "platform/LocalRequestServer.h"

#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>

namespace pimo::platform {

LocalRequestServer::LocalRequestServer(QString serverName, Handler handler, int idleMilliseconds, QObject* parent)
    : QObject(parent),
      serverName_(std::move(serverName)),
      handler_(std::move(handler)),
      idleMilliseconds_(idleMilliseconds) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &LocalRequestServer::accept);
}

LocalRequestServer::~LocalRequestServer() {
    for (QLocalSocket* peer : peers_) peer->disconnect(this);
}

Expected<void> LocalRequestServer::listen(InstanceLock::WhenHeld whenHeld) {
    auto lock = InstanceLock::acquire(InstanceLock::fileGuarding(serverName_.toStdString()), whenHeld);
    if (!lock) return lock.error();
    lock_.emplace(std::move(lock.value()));
    QLocalServer::removeServer(serverName_);  // whoever made it died: the lock was free
    if (!server_.listen(serverName_)) {
        lock_.reset();
        return Error{"QLocalServer", static_cast<int>(server_.serverError()), server_.errorString().toStdString()};
    }
    return {};
}

Expected<void> LocalRequestServer::markQuitting() {
    if (!lock_) return Error::posix(ENOLCK, InstanceLock::fileGuarding(serverName_.toStdString()));
    return lock_->markQuitting();
}

void LocalRequestServer::accept() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        if (peers_.size() >= kMostConnections) close(peers_.front());
        peers_.push_back(peer);
        auto* idle = new QTimer(peer);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, this, [this, peer] { close(peer); });
        idle->start(idleMilliseconds_);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read(peer); });
        connect(peer, &QLocalSocket::disconnected, this, [this, peer] { close(peer); });
        read(peer);  // bytes that came with the connection
    }
}

void LocalRequestServer::read(QLocalSocket* peer) {
    if (peer->canReadLine()) {
        const QByteArray line = peer->readLine(kLongestLine + 1);
        const QByteArray request = line.trimmed();
        if (line.endsWith('\n') && !request.isEmpty()) {
            const QByteArray reply = handler_(request);
            if (!reply.isEmpty()) {
                peer->write(reply);
                peer->flush();
            }
        }
        close(peer);
    } else if (peer->bytesAvailable() > kLongestLine) {
        close(peer);
    }
}

void LocalRequestServer::close(QLocalSocket* peer) {
    const auto found = std::find(peers_.begin(), peers_.end(), peer);
    if (found == peers_.end()) return;
    peers_.erase(found);
    peer->disconnect(this);
    if (peer->bytesToWrite() > 0) {  // a reply still on its way goes out before the connection ends
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        peer->disconnectFromServer();
        return;
    }
    peer->abort();
    peer->deleteLater();
}

}  // namespace pimo::platform
