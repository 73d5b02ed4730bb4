#include "app/shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <optional>

#include "corvane/base/Logger.h"
#include "platform/InstanceLock.h"
#include "platform/RuntimeFolder.h"

namespace pimo {
namespace {

constexpr QByteArrayView kShowPanel = "show-panel";
constexpr QByteArrayView kShown = "shown";
constexpr int kRetryMilliseconds = 50;

const corvane::Logger& instanceLog() {
    static const corvane::Logger logger("com.kestrow.pimo", "app");
    return logger;
}

// Whether the connected socket got the running start's word that it showed its panel before the
// deadline. A running start that hangs, or that closes the connection without a word, did not; the
// wait ends early once `stop` holds.
bool awaitShown(QLocalSocket& socket, const QDeadlineTimer& deadline, const std::function<bool()>& stop) {
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired() || stop()) return false;
        socket.waitForReadyRead(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, kRetryMilliseconds)));
    }
    return socket.readLine(platform::LocalRequestServer::kLongestLine).trimmed() == kShown;
}

// Asks the running start to show its panel; whether it answered that it did. It listens right
// after taking the lock, so a refused connection is tried again until the deadline. The waits are
// short, so that the start stops soon once `stop` holds (it is abandoned, or the running one quits).
bool askToShowPanel(const QString& serverName, int reachMilliseconds, const std::function<bool()>& stop) {
    const QDeadlineTimer deadline(reachMilliseconds);
    while (!deadline.hasExpired() && !stop()) {
        QLocalSocket socket;
        socket.connectToServer(serverName);
        if (socket.waitForConnected(kRetryMilliseconds * 4)) {
            socket.write(kShowPanel.toByteArray() + '\n');
            return awaitShown(socket, deadline, stop);
        }
        QThread::msleep(kRetryMilliseconds);
    }
    return false;
}

// One turn of a later start's wait for the quitting Pimo that holds the lock; false once the wait,
// which begins at its first turn and says so, is up.
bool awaitQuit(std::optional<QDeadlineTimer>& deadline, const SingleInstance::Patience& patience) {
    if (!deadline) {
        deadline.emplace(patience.quitMilliseconds);
        instanceLog().info("[App] waiting for the quitting Pimo to end");
        patience.waitingForQuit();
    }
    if (deadline->hasExpired()) {
        instanceLog().error("[App] the quitting Pimo did not end");
        return false;
    }
    QThread::msleep(kRetryMilliseconds);
    return true;
}

}  // namespace

platform::Expected<QString> SingleInstance::defaultServerName() {
    const auto folder = platform::privateRuntimeFolder();
    if (!folder) return folder.error();
    return QString::fromStdString((folder.value() / "pimo-mac").string());
}

// Each turn takes the lock if it is free. While it is held: by a quitting Pimo, the start waits for
// it to end; by one that runs, it asks that one for its panel, once. An ask that comes to nothing
// looks again, for the asked one may have begun to quit or ended meanwhile. A new holder after a
// quit is asked afresh.
SingleInstance::Claim SingleInstance::claim(const QString& serverName, const Patience& patience) {
    std::unique_ptr<SingleInstance> instance(new SingleInstance(serverName));
    const auto lockFile = platform::InstanceLock::fileGuarding(serverName.toStdString());
    const auto quitting = [&lockFile] { return platform::InstanceLock::holderIsQuitting(lockFile); };
    std::optional<QDeadlineTimer> quitDeadline;  // from the first sight of a quit
    bool asked = false;
    for (;;) {
        const auto listening = instance->server_.listen();
        if (listening) return {std::move(instance)};
        if (!listening.error().isPosix(EWOULDBLOCK)) {
            // Without the lock or the socket there is no telling; running twice is better than not at all.
            instanceLog().error("[App] cannot listen for later starts: " + listening.error().localizedDescription);
            return {std::move(instance)};
        }
        if (patience.abandoned()) return {};
        if (quitting()) {
            if (!awaitQuit(quitDeadline, patience)) return {nullptr, Held::StillQuitting};
            asked = false;
        } else if (asked) {
            instanceLog().error("[App] the running Pimo did not answer");
            return {nullptr, Held::NoAnswer};
        } else {
            asked = true;
            const auto stop = [&] { return patience.abandoned() || quitting(); };
            if (askToShowPanel(serverName, patience.reachMilliseconds, stop)) return {nullptr, Held::PanelShown};
        }
    }
}

void SingleInstance::markQuitting() {
    if (const auto marked = server_.markQuitting(); !marked) {
        instanceLog().error("[App] later starts cannot tell that Pimo is quitting: " +
                            marked.error().localizedDescription);
    }
}

SingleInstance::SingleInstance(const QString& serverName)
    : server_(serverName, [this](const QByteArray& request) { return answer(request); }) {}

QByteArray SingleInstance::answer(const QByteArray& request) {
    if (request != kShowPanel) return {};
    instanceLog().info("[App] a later start asked for the panel");
    Q_EMIT showRequested();
    return kShown.toByteArray() + '\n';
}

}  // namespace pimo
