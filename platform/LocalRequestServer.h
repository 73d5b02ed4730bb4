#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

#include "platform/Expected.h"
#include "platform/InstanceLock.h"

class QLocalSocket;

namespace pimo::platform {

// A local socket on which one process of a program takes requests from others of the same user: a
// connection writes one line, gets the handler's reply (when it has one), and is closed. Only the
// user who runs the server can connect. A connection is also closed when its line is longer than
// kLongestLine, when it stays silent for the idle time, or, when kMostConnections are open, to make
// room for a new one (the oldest goes): connections that say nothing neither keep a real request
// out nor use up the process's descriptors.
//
// Which process listens is decided by a lock held for the server's life, never by a probe: of
// processes that start together exactly one gets it. Main thread.
class LocalRequestServer final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kLongestLine = 1024;
    static constexpr int kIdleMilliseconds = 2000;
    static constexpr std::size_t kMostConnections = 64;

    // The line without its line end and surrounding spaces; what the connection is sent back
    // (nothing when empty).
    using Handler = std::function<QByteArray(const QByteArray& line)>;

    LocalRequestServer(QString serverName, Handler handler, int idleMilliseconds = kIdleMilliseconds,
                       QObject* parent = nullptr);
    ~LocalRequestServer() override;

    // Takes the lock beside the socket and starts listening. While another process holds the lock,
    // fails with EWOULDBLOCK or waits for it, as `whenHeld` says; fails with the error of making the
    // lock or the socket. A socket left behind by a process that died is replaced.
    Expected<void> listen(InstanceLock::WhenHeld whenHeld = InstanceLock::WhenHeld::Fail);

    // Tells the processes that find the lock taken that this one is quitting and answers no more
    // (InstanceLock::markQuitting). Fails when it does not listen.
    Expected<void> markQuitting();

    const QString& serverName() const { return serverName_; }
    std::size_t openConnections() const { return peers_.size(); }

private:
    void accept();
    void read(QLocalSocket* peer);
    void close(QLocalSocket* peer);

    QString serverName_;
    Handler handler_;
    int idleMilliseconds_;
    std::optional<InstanceLock> lock_;
    QLocalServer server_;
    std::deque<QLocalSocket*> peers_;  // open connections, oldest first
};

}  // namespace pimo::platform
