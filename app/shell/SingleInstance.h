#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "platform/Expected.h"
#include "platform/LocalRequestServer.h"

namespace pimo {

// One Pimo per user. The first start takes a lock that it holds for its life and listens on a
// local socket beside it, both in the user's private runtime folder; a later start finds the lock
// taken, asks the running one through the socket to show its panel, waits for its answer, and
// ends, or stops waiting as soon as it is asked to end. The lock decides, so of several starts at
// once exactly one runs, and one that crashed or was killed leaves nothing behind that keeps the
// next one out. Main thread.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // How long a later start tries to reach the running one and waits for its answer: long enough
    // for a running one that is still starting up on a busy machine to answer.
    static constexpr int kReachMilliseconds = 45000;

    // What a start comes to.
    struct Claim {
        std::unique_ptr<SingleInstance> instance;  // this start runs: it listens for later ones
        bool answered = false;                     // without instance: the running one showed its panel
    };

    // The socket's path: "pimo-mac" in the user's private runtime folder.
    static platform::Expected<QString> defaultServerName();

    // `abandoned` tells whether this start has been asked to end meanwhile (a quit signal).
    static Claim claim(
        const QString& serverName, int reachMilliseconds = kReachMilliseconds,
        const std::function<bool()>& abandoned = [] { return false; });

    std::size_t openConnections() const { return server_.openConnections(); }

Q_SIGNALS:
    // A later start asked for the panel.
    void showRequested();

private:
    explicit SingleInstance(const QString& serverName);
    QByteArray answer(const QByteArray& request);

    platform::LocalRequestServer server_;
};

}  // namespace pimo
