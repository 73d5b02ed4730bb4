#include "platform/LocalSocketWidgetCenter.h"

#include <QLocalSocket>
#include <cstdlib>

namespace pimo::platform {

LocalSocketWidgetCenter::LocalSocketWidgetCenter(QString serverName) : serverName_(std::move(serverName)) {}

QString LocalSocketWidgetCenter::serverName(std::string_view groupIdentifier) {
    const QString name = QString::fromUtf8(groupIdentifier.data(), static_cast<qsizetype>(groupIdentifier.size()));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return name;
    return QString::fromLocal8Bit(runtime) + '/' + name;
}

void LocalSocketWidgetCenter::reloadTimelines(std::string_view kind) {
    const QByteArray message = QByteArray(kind.data(), static_cast<qsizetype>(kind.size())) + '\n';
    auto* socket = new QLocalSocket();
    QObject::connect(socket, &QLocalSocket::connected, socket, [socket, message] {
        socket->write(message);
        socket->disconnectFromServer();  // after the pending bytes are written
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
    socket->connectToServer(serverName_);
}

}  // namespace pimo::platform
