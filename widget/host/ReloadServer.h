#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <deque>
#include <optional>

#include "platform/Expected.h"
#include "platform/InstanceLock.h"

class QLocalSocket;

namespace pimo::widget {

// The socket an application sends reload requests to: a connection writes one line, the kind of
// widget whose timelines are to be reloaded, and is closed after it. Only the user who runs the
// host can connect. A connection is also closed when its line is longer than a kind could be, when
// it stays silent for kIdleMilliseconds, or, when kMostConnections are open, to make room for a
// new one (the oldest goes), so connections that say nothing never keep the application out.
//
// Which host listens is decided by a lock held for the server's life, never by a probe: of hosts
// that start together exactly one gets it.
class ReloadServer final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kLongestLine = 1024;
    static constexpr int kIdleMilliseconds = 2000;
    static constexpr std::size_t kMostConnections = 64;

    explicit ReloadServer(QString serverName, QObject* parent = nullptr);
    ~ReloadServer() override;

    // Takes the lock and starts listening. Fails when another host holds the lock, or when the
    // lock or the socket cannot be made; a socket left behind by a host that died is replaced.
    platform::Expected<void> listen();

Q_SIGNALS:
    void reloadRequested(const QString& kind);

private:
    void accept();
    void read(QLocalSocket* peer);
    void close(QLocalSocket* peer);

    QString serverName_;
    std::optional<platform::InstanceLock> lock_;
    QLocalServer server_;
    std::deque<QLocalSocket*> peers_;  // open connections, oldest first
};

}  // namespace pimo::widget
