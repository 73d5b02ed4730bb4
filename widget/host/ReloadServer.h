#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include "platform/Expected.h"

class QLocalSocket;

namespace pimo::widget {

// The socket an application sends reload requests to: each line it writes is the kind of widget
// whose timelines are to be reloaded. Only the user who runs the host can connect. A line longer
// than a kind could be ends the connection.
class ReloadServer final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kLongestLine = 1024;

    explicit ReloadServer(QString serverName, QObject* parent = nullptr);

    // Starts listening. Fails when another host already answers on the name, or when the socket
    // cannot be made; a socket left behind by a host that died is replaced.
    platform::Expected<void> listen();

Q_SIGNALS:
    void reloadRequested(const QString& kind);

private:
    void accept();
    void read(QLocalSocket& peer);

    QString serverName_;
    QLocalServer server_;
};

}  // namespace pimo::widget
