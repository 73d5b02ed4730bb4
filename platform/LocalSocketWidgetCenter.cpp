#include "platform/LocalSocketWidgetCenter.h"

#include <QLocalSocket>

#include "platform/RuntimeFolder.h"

namespace pimo::platform {

LocalSocketWidgetCenter::LocalSocketWidgetCenter(const Expected<QString>& serverName) {
    if (serverName) serverName_ = serverName.value();
}

Expected<QString> LocalSocketWidgetCenter::serverName(std::string_view groupIdentifier) {
    const auto folder = privateRuntimeFolder();
    if (!folder) return folder.error();
    return QString::fromStdString((folder.value() / groupIdentifier).string());
}

void LocalSocketWidgetCenter::reloadTimelines(std::string_view kind) {
    if (!serverName_) return;
    const QByteArray message = QByteArray(kind.data(), static_cast<qsizetype>(kind.size())) + '\n';
    auto* socket = new QLocalSocket(&requests_);
    QObject::connect(socket, &QLocalSocket::connected, socket, [socket, message] {
        socket->write(message);
        socket->disconnectFromServer();  // after the pending bytes are written
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
    socket->connectToServer(*serverName_);
}

}  // namespace pimo::platform
