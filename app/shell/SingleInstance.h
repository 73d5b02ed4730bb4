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
// next one out. A Pimo that is quitting shows no panel any more but keeps the lock until its quit's
// work is done, and marks it meanwhile: a later start then waits for it to end and takes its place.
// Main thread.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // How long a later start tries to reach the running one and waits for its answer: long enough
    // for a running one that is still starting up on a busy machine to answer.
    static constexpr int kReachMilliseconds = 45000;
    // How long a later start waits for a quitting one to end: a quit ends its runs and its
    // background work within half a minute, so one that takes twice that hangs.
    static constexpr int kQuitMilliseconds = 60000;

    // What became of the Pimo that holds the instance, for a start that does not run.
    enum class Held {
        PanelShown,     // it showed its panel
        NoAnswer,       // it did not answer: it hangs, or is no Pimo
        StillQuitting,  // it was quitting, and had not ended when the wait was up
    };

    // What a start comes to.
    struct Claim {
        std::unique_ptr<SingleInstance> instance;  // this start runs: it listens for later ones
        Held held = Held::NoAnswer;                // without instance
    };

    // How a later start waits, and what it hears of meanwhile.
    struct Patience {
        int reachMilliseconds = kReachMilliseconds;
        int quitMilliseconds = kQuitMilliseconds;
        std::function<bool()> abandoned = [] { return false; };  // asked to end meanwhile (a quit signal)
        std::function<void()> waitingForQuit = [] {};            // once, as it begins to wait for a quit
    };

    // The socket's path: "pimo-mac" in the user's private runtime folder.
    static platform::Expected<QString> defaultServerName();

    static Claim claim(const QString& serverName, const Patience& patience);
    static Claim claim(const QString& serverName) { return claim(serverName, Patience()); }

    // This Pimo is quitting: from now on a later start waits for it to end instead of asking it for
    // its panel. Its process keeps the instance until it ends.
    void markQuitting();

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
